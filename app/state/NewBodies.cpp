/*
 * Keeps each note entirely in a path: the folder's name is the owner and the empty file's name is
 * the document id. note makes the folders before the file, all turns the names back into ids, and
 * forget deletes the file but leaves the owner's folder.
 */
#include "app/state/NewBodies.h"

#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

namespace {
QString notesFolder()
{
    return QDir(Paths::dataDir()).filePath(QStringLiteral("NewBodies"));
}

QString folderOf(const QUuid &owner)
{
    return QDir(notesFolder()).filePath(Uuid::text(owner));
}
} // namespace

bool NewBodies::note(const QUuid &owner, const QUuid &id)
{
    if (!Paths::makePrivateFolder(notesFolder()) || !Paths::makePrivateFolder(folderOf(owner)))
        return false;
    return DurableFile::writeOrLog(QDir(folderOf(owner)).filePath(Uuid::text(id)), {}, DurableFile::Access::ownerOnly);
}

QList<NewBodies::Noted> NewBodies::all()
{
    QList<Noted> noted;
    const QDir folder(notesFolder());
    for (const QString &ownerName : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QUuid> owner = Uuid::parse(ownerName);
        // A folder whose name is not a UUID is passed over, as are such files below.
        if (!owner)
            continue;
        for (const QString &name : QDir(folder.filePath(ownerName)).entryList(QDir::Files)) {
            if (const std::optional<QUuid> id = Uuid::parse(name))
                noted.append({*owner, *id});
        }
    }
    return noted;
}

void NewBodies::forget(const Noted &noted)
{
    // The result is ignored, so forgetting a note that is already gone does nothing.
    QFile::remove(QDir(folderOf(noted.owner)).filePath(Uuid::text(noted.id)));
}
