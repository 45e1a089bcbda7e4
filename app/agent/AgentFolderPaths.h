#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class Folder;

/// Folder paths as the folder tree gives them: "/" for the top level, "/Name/Child" for a folder inside another.
namespace AgentFolderPaths {
/// The path of the folder with the id among the folders; "/" for the null id or an unknown folder. A loop of
/// parent links ends the path where it repeats.
QString pathOf(const QUuid &folderId, const QList<Folder *> &folders);
/// The folder whose path is the text (leading and trailing slashes and blanks around it aside); the null id
/// for the top level ("/" or empty); none when no folder has that path.
std::optional<QUuid> folderAt(const QString &path, const QList<Folder *> &folders);
} // namespace AgentFolderPaths
