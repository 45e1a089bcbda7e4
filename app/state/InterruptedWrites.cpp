/*
 * Clears leftovers under two rules, a strict name pattern for the documents folder and any name
 * for the application's own folders, and collects the removed paths in one list for the log and
 * the caller.
 */
#include "app/state/InterruptedWrites.h"

#include "app/state/UnsavedCopies.h"
#include "platform/DurableFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QRegularExpression>

QStringList InterruptedWrites::removeLeftovers()
{
    // Fits names such as 0a1b2c3d-0000-1111-2222-333344445555.md, with hex digits in either case.
    const QRegularExpression documentFile(
        QStringLiteral("[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\.(md|transcript\\.json)"));
    const QRegularExpression anyFile(QStringLiteral(".+"));
    QStringList removed = DurableFile::removeLeftovers(Paths::documentsDir(), documentFile, DurableFile::Reach::folder);
    QStringList ownFolders{Paths::dataDir(), Paths::cacheDir()};
    ownFolders.append(UnsavedCopies::places());
    for (const QString &folder : std::as_const(ownFolders))
        removed.append(DurableFile::removeLeftovers(folder, anyFile, DurableFile::Reach::folderAndBelow));
    for (const QString &path : std::as_const(removed))
        Log::line(QStringLiteral("Removed what an interrupted write left: ") + path);
    return removed;
}
