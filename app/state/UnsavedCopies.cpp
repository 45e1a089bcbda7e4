#include "app/state/UnsavedCopies.h"

#include "platform/DurableFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <unistd.h>

namespace {
/// The longest title part of a copy's file name, in characters.
constexpr qsizetype maxNameTitle = 80;

/// The title as a file name part: no separator, no leading dot, no control character can steer the path.
QString namePart(const QString &title)
{
    QString part;
    for (const QChar c : title)
        part += c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    part = part.left(maxNameTitle).trimmed();
    return part.isEmpty() ? QStringLiteral("Untitled") : part;
}

/// A file name in the folder not taken yet.
QString freePath(const QDir &folder, const QString &base)
{
    QString path = folder.filePath(base + QStringLiteral(".md"));
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1 %2.md").arg(base).arg(n));
    return path;
}

/// False, with the reason logged, when the copy is not on the disk whole: the next place is tried then.
bool write(const QString &path, const QString &text)
{
    return DurableFile::writeOrLog(path, text.toUtf8(), DurableFile::Access::ownerOnly);
}

/// The copy's text; none unless the whole file was read as UTF-8, so that a copy read in part is never taken back
/// (and removed) as if whole.
std::optional<QString> readText(const QString &path)
{
    const std::optional<QByteArray> bytes = DurableFile::readWhole(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

/// 16 hexadecimal digits of the SHA-256 of the data folder's path: this installation's name among the others of
/// this user.
QString installationName()
{
    const QByteArray hash =
        QCryptographicHash::hash(QDir(Paths::dataDir()).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(16));
}

/// Whether the folder is one this user of the computer made: a real folder (no link to elsewhere) that he owns.
bool isOwnFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid();
}

/// The copy's title: its file name without the extension.
QString titleOf(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}
} // namespace

QStringList UnsavedCopies::places()
{
    // Both places are this user's own (the data and cache folders in his home, made private), never the shared temp
    // folder, where anyone may take a name that can be computed before this user does. The cache folder may be
    // shared by every installation of this user, and the embedded backend's user id is the same in all of them: its
    // place is named after this installation's data folder, or another installation would take the copies back (and
    // remove them) at its sign-in.
    return {QDir(Paths::dataDir()).filePath(QStringLiteral("Unsaved")),
            QDir(Paths::cacheDir()).filePath(QStringLiteral("Unsaved ") + installationName())};
}

QString UnsavedCopies::earlierPlace()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Folivo Unsaved ") + installationName());
}

QList<UnsavedCopies::Copy> UnsavedCopies::keep(const QUuid &owner, const QList<Copy> &texts, const QDateTime &time)
{
    const QString when = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QList<Copy> kept;
    for (const Copy &copy : texts) {
        bool written = false;
        for (const QString &place : places()) {
            const QString folder = QDir(place).filePath(Uuid::text(owner));
            if (!Paths::makePrivateFolder(place) || !Paths::makePrivateFolder(folder))
                continue;
            const QString path = freePath(QDir(folder), namePart(copy.title) + QLatin1Char(' ') + when);
            if (write(path, copy.text)) {
                Log::line(QStringLiteral("Kept an unsaved text of \"%1\" in %2").arg(copy.title, path));
                kept.append(Copy{copy.title, copy.text, path});
                written = true;
                break;
            }
        }
        if (!written)
            Log::line(QStringLiteral("Critical: No place could keep the unsaved text of \"%1\"").arg(copy.title));
    }
    return kept;
}

QList<UnsavedCopies::Copy> UnsavedCopies::find(const QUuid &owner)
{
    QList<Copy> found;
    // Copies an earlier version kept in the temp folder are read from there too, once: they are taken back and
    // removed at the owner's next sign-in.
    const QStringList read = places() << earlierPlace();
    for (const QString &place : read) {
        const QDir folder(QDir(place).filePath(Uuid::text(owner)));
        if (!isOwnFolder(place) || !isOwnFolder(folder.path()))
            continue; // only folders this user made: the temp folder is shared
        for (const QString &name : folder.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
            const QString path = folder.filePath(name);
            if (const std::optional<QString> text = readText(path))
                found.append(Copy{titleOf(path), *text, path});
        }
    }
    return found;
}
