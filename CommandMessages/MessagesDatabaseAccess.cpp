#include "CommandMessages/MessagesDatabaseAccess.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("[MessagesDatabaseAccess] ") + text);
}

/// The Messages folder or a folder inside it passes; so does any folder holding a "chat.db", since a system
/// without a Messages application keeps its chat database wherever the user put it.
bool isChatFolder(const QString &chosen, const QString &messagesFolder)
{
    const QString folder = QDir::cleanPath(chosen);
    const QString messages = QDir::cleanPath(messagesFolder);
    if (folder == messages || folder.startsWith(messages + QLatin1Char('/')))
        return true;
    return QFileInfo(QDir(folder).filePath(QStringLiteral("chat.db"))).isFile();
}

/// The folder as it stands on disk, links resolved; none when it is no folder.
std::optional<QString> resolvedFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return std::nullopt;
    return info.canonicalFilePath();
}
} // namespace

const QString MessagesDatabaseAccess::bookmarkKey = QStringLiteral("com.korvex.command.messagesDBBookmark");

QString MessagesDatabaseAccess::messagesFolder()
{
    return QDir::home().filePath(QStringLiteral("Library/Messages"));
}

MessagesDatabaseAccess::MessagesDatabaseAccess(UserDefaults &defaults, FolderChoice chooseFolder)
    : m_defaults(defaults)
    , m_chooseFolder(std::move(chooseFolder))
{
}

bool MessagesDatabaseAccess::hasAccess() const
{
    return m_defaults.contains(bookmarkKey);
}

QCoro::Task<bool> MessagesDatabaseAccess::requestAccess()
{
    const std::optional<QString> chosen = co_await m_chooseFolder(messagesFolder());
    if (!chosen || chosen->isEmpty())
        co_return false;
    if (!isChatFolder(*chosen, messagesFolder())) {
        log(QStringLiteral("User selected wrong directory: ") + *chosen);
        co_return false;
    }
    const std::optional<QString> folder = resolvedFolder(*chosen);
    if (!folder) {
        log(QStringLiteral("Failed to create bookmark: ") + QStringLiteral("The folder does not exist."));
        co_return false;
    }
    m_defaults.setValue(bookmarkKey, folder->toUtf8());
    m_defaults.sync();
    log(QStringLiteral("Access granted and bookmark saved"));
    co_return true;
}

std::optional<QString> MessagesDatabaseAccess::startAccess()
{
    stopAccess();
    if (!hasAccess())
        return std::nullopt;
    const QString kept = QString::fromUtf8(m_defaults.value(bookmarkKey).toByteArray());
    const std::optional<QString> folder = resolvedFolder(kept);
    if (!folder)
        return std::nullopt;
    // A folder now reached through a changed link is still read; the user may want to choose it again.
    if (*folder != kept)
        log(QStringLiteral("Bookmark is stale, access may need to be re-granted"));
    const QFileInfo info(*folder);
    if (!info.isReadable() || !info.isExecutable()) {
        log(QStringLiteral("Failed to start security-scoped access"));
        return std::nullopt;
    }
    m_accessedFolder = *folder;
    return QDir(*folder).filePath(QStringLiteral("chat.db"));
}

void MessagesDatabaseAccess::stopAccess()
{
    m_accessedFolder.reset();
}

void MessagesDatabaseAccess::revokeAccess()
{
    stopAccess();
    m_defaults.remove(bookmarkKey);
    m_defaults.sync();
}
