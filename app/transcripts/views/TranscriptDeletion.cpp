/*
 * Builds the question box and carries out the deletion as two separate steps, so the caller
 * decides in confirmed() what happens.
 */
#include "app/transcripts/views/TranscriptDeletion.h"

#include "Models/Document.h"
#include "app/transcripts/TranscriptStorage.h"

#include <QMessageBox>
#include <QPushButton>

QMessageBox *TranscriptDeletion::confirmation(QWidget *parent, const QString &question, std::function<void()> confirmed)
{
    auto *box =
        new QMessageBox(QMessageBox::Warning, QObject::tr("Delete Transcript"), question, QMessageBox::Cancel, parent);
    QPushButton *remove = box->addButton(QObject::tr("Delete"), QMessageBox::DestructiveRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, parent, [box, remove, confirmed = std::move(confirmed)] {
        // Compares the clicked button because "Delete" is a custom button without a standard
        // result code; Cancel and Escape do nothing.
        if (box->clickedButton() == remove)
            confirmed();
    });
    return box;
}

void TranscriptDeletion::remove(Document &document)
{
    TranscriptStorage::shared().remove(document.id());
    document.transcript.reset();
}
