/*
 * Converts between folder ids and slash-separated paths by following parent links upwards, so that
 * finding a folder by path means building each folder's path until one matches.
 */
#include "app/agent/AgentFolderPaths.h"

#include "Models/Folder.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace {
// Doubled slashes also disappear: " School//English/ " becomes "/School/English", and an empty
// text becomes "/".
QString normalised(const QString &path)
{
    QStringList names = path.trimmed().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}
} // namespace

namespace AgentFolderPaths {

QString pathOf(const QUuid &folderId, const QList<Folder *> &folders)
{
    QHash<QUuid, const Folder *> byId;
    for (const Folder *folder : folders)
        byId.insert(folder->id(), folder);
    QStringList names;
    QSet<QUuid> seen;
    // byId.value gives null for an id it lacks, which ends the walk at the top level or at a
    // parent that is not loaded.
    for (const Folder *folder = byId.value(folderId); folder && !seen.contains(folder->id());
         folder = byId.value(folder->parentFolderId())) {
        seen.insert(folder->id());
        names.prepend(folder->name());
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

std::optional<QUuid> folderAt(const QString &path, const QList<Folder *> &folders)
{
    const QString wanted = normalised(path);
    if (wanted == QLatin1String("/"))
        return QUuid();
    // When several folders share a path, the first in the list wins.
    for (const Folder *folder : folders) {
        if (pathOf(folder->id(), folders) == wanted)
            return folder->id();
    }
    return std::nullopt;
}

} // namespace AgentFolderPaths
