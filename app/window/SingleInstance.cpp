#include "app/window/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <optional>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int connectTimeoutMs = 500;
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray toggleCommandBarMessage = QByteArrayLiteral("toggle-command-bar\n");

/// Whether the path is a folder (not a link to one) of this user's that no one else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
}

/// Where the socket lives: the session's runtime folder, which only this user reaches. Without one, a folder of
/// ours in the shared temporary folder, made 0700; whatever stands there already is used only when it is ours and
/// private, since another user could have put it there first. Empty when neither is.
QString socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/folivo-%1").arg(::getuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

/// The user of the process at the other end of a connected local socket.
std::optional<uint> peerUser(const QLocalSocket &socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}
} // namespace

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , trustedUser(::getuid())
{
    if (const QString folder = socketFolder(); !folder.isEmpty())
        m_path = folder + QStringLiteral("/folivo-")
                 + QString::fromLatin1(
                     QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

bool SingleInstance::claim(Request request)
{
    if (m_path.isEmpty()) {
        Log::line(QStringLiteral("No private folder holds the single-instance socket; another launch starts "
                                 "another instance."));
        return true;
    }
    if (askRunningInstance(request))
        return false;
    // Nobody of ours answered: a socket file left by an instance that crashed, or another user's, is in the way.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path))
        Log::line(QStringLiteral("Another launch cannot reach this instance: ") + m_server.errorString());
    return true;
}

bool SingleInstance::askRunningInstance(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    if (peerUser(socket) != trustedUser) {
        Log::line(QStringLiteral("The single-instance socket %1 belongs to another user; this instance takes it.")
                      .arg(m_path));
        return false;
    }
    socket.write(request == Request::toggleCommandBar ? toggleCommandBarMessage : activateMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        if (peerUser(*socket) != trustedUser) {
            Log::line(QStringLiteral("A launch of another user was turned away."));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray message = socket->readAll();
            if (message.startsWith(activateMessage.trimmed()))
                Q_EMIT activationRequested();
            else if (message.startsWith(toggleCommandBarMessage.trimmed()))
                Q_EMIT commandBarToggleRequested();
        });
    }
}
