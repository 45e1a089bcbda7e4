#include "app/transcripts/views/TranscriptEditorSheet.h"

#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "platform/Error.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TranscriptEditorSheet::TranscriptEditorSheet(Document &document, QWidget *parent)
    : QDialog(parent), m_document(&document), m_original(TranscriptStorage::shared().load(document.id()))
{
    setWindowTitle(tr("Edit Transcript"));
    setFixedSize(500, 400);
    auto *column = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &TranscriptEditorSheet::save);
    if (!m_original) {
        auto *none = new QLabel(tr("No transcript available"));
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(none, 1);
        column->addWidget(buttons);
        m_save->setEnabled(false);
        return;
    }
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QLocale().toString(m_original->recordedAt.toLocalTime(), QLocale::ShortFormat)));
    header->addStretch();
    header->addWidget(new QLabel(durationText(m_original->duration)));
    column->addLayout(header);
    m_text = new QPlainTextEdit(m_original->text);
    m_text->setObjectName(QStringLiteral("transcriptEditor"));
    column->addWidget(m_text, 1);
    auto *footer = new QHBoxLayout;
    m_words = new QLabel;
    m_words->setForegroundRole(QPalette::PlaceholderText);
    m_unsaved = new QLabel(tr("Unsaved changes"));
    m_unsaved->setStyleSheet(QStringLiteral("color: #FF9500;"));
    footer->addWidget(m_words);
    footer->addStretch();
    footer->addWidget(m_unsaved);
    column->addLayout(footer);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("saveError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    m_error->hide();
    column->addWidget(m_error);
    column->addWidget(buttons);
    connect(m_text, &QPlainTextEdit::textChanged, this, &TranscriptEditorSheet::updateState);
    updateState();
}

bool TranscriptEditorSheet::hasChanges() const
{
    const QString edited = m_text ? m_text->toPlainText() : QString();
    return edited != (m_original ? m_original->text : QString());
}

void TranscriptEditorSheet::save()
{
    if (!m_original || !m_document)
        return;
    TranscriptData updated = *m_original;
    updated.text = m_text->toPlainText();
    try {
        TranscriptStorage::shared().save(updated, m_document->id());
    } catch (const std::exception &) {
        m_error->setText(errorDescription(std::current_exception()));
        m_error->show();
        return;
    }
    m_document->transcript = updated;
    accept();
}

void TranscriptEditorSheet::updateState()
{
    const bool changed = hasChanges();
    m_words->setText(tr("%1 words").arg(wordCount(m_text->toPlainText())));
    m_unsaved->setVisible(changed);
    m_save->setEnabled(changed);
}
