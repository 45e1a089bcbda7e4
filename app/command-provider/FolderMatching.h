#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Folder;

/// How the command bar's folder names meet the user's folders; folder lists in the folder service's order.
namespace FolderMatching {
/// The first folder whose lower-cased name holds the text or is held in it.
Folder *matching(const QString &text, const QList<Folder *> &folders);
/// The first folder whose lower-cased name holds the text.
Folder *containing(const QString &text, const QList<Folder *> &folders);
/// The first folder whose name equals the text ignoring case and outer spaces.
Folder *named(const QString &text, const QList<Folder *> &folders);
/// The first 20 words of the text as the document search tokenizes them.
QStringList contentKeywords(const QString &text);
/// The folder of a new document: by a non-empty name when one matches, else the folder whose name
/// words meet the content's keywords most (at least once); none otherwise.
Folder *resolveFolder(const QString &name, const QString &content, const QList<Folder *> &folders);
} // namespace FolderMatching
