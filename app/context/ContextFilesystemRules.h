#pragma once

#include <QList>
#include <QPair>
#include <QString>

/// The fixed rules of the context shell's filesystem that need no backend.
namespace ContextFilesystemRules {
/// The known directories and notes with a one-line description each, in their fixed order.
const QList<QPair<QString, QString>> &contextDirectoryTable();
/// A plain text prefix test in either direction against the table; "/" is always known.
bool isKnownDirectory(const QString &path);
/// "*", "*x*", "*x", "x*" or an exact name; case-sensitive, a "*" elsewhere stands for itself.
bool matchesGlob(const QString &name, const QString &pattern);
/// The last component of a path.
QString nameOf(const QString &path);
/// "bash: <first word>: command not found", or a parser error text unchanged.
QString unknownCommandOutput(const QString &command);
} // namespace ContextFilesystemRules
