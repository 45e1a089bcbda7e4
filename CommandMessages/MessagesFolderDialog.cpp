/*
 * Wraps a folder picker in an awaitable task: the coroutine opens the dialog, waits for its
 * finished signal and reduces the outcome to one folder or none.
 */
#include "CommandMessages/MessagesFolderDialog.h"

#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QString>> chooseMessagesFolder(QString startFolder)
{
    const QPointer<QFileDialog> dialog = new QFileDialog(
        nullptr, QStringLiteral("Grant access to Messages to extract URLs from conversations"), startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    // Read-only: the dialog offers no way to create a folder.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int outcome = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog can be destroyed during the wait; the QPointer is then null and this counts as a
    // cancel.
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    // The dialog has no parent to delete it, so this does, after the selection has been copied
    // out.
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.size() != 1)
        co_return std::nullopt;
    co_return chosen.first();
}
