#include "app/window/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalSocket>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int connectTimeoutMs = 500;
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray toggleCommandBarMessage = QByteArrayLiteral("toggle-command-bar\n");
const QString lockName = QStringLiteral("instance.lock");

/// Whether the path is a folder (not a link to one) of this user's that no one else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
}

/// Unix socket paths hold at most this many bytes.
constexpr qsizetype maxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

/// Where the socket lives: the session's runtime folder, which only this user reaches; without one, the data folder,
/// which is the user's own too (a folder in the shared temporary folder could be another user's first, and then
/// every launch would start another instance). Empty when neither is private.
QString socketFolder(const QString &dataDir)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    return isPrivateFolder(QFile::encodeName(dataDir)) ? dataDir : QString();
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
    , m_dataDir(dataDir)
{
    const QString folder = socketFolder(dataDir);
    const QString path =
        folder + QStringLiteral("/folivo-")
        + QString::fromLatin1(QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    if (folder.isEmpty())
        Log::line(QStringLiteral("No private folder holds the single-instance socket."));
    else if (QFile::encodeName(path).size() > maxSocketPathBytes)
        Log::line(QStringLiteral("The single-instance socket's path is too long: %1").arg(path));
    else
        m_path = path;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

bool SingleInstance::claim(Request request)
{
    switch (lockDataFolder()) {
    case Lock::taken:
        listen();
        return true;
    case Lock::heldByAnother:
        if (m_path.isEmpty() || !askRunningInstance(request))
            Log::line(QStringLiteral("Another instance runs over the data folder %1 and cannot be reached; this "
                                     "launch ends.")
                          .arg(m_dataDir));
        return false;
    case Lock::unavailable:
        break;
    }
    // Without the lock only the socket tells whether another instance runs.
    if (!m_path.isEmpty() && askRunningInstance(request))
        return false;
    listen();
    return true;
}

SingleInstance::Lock SingleInstance::lockDataFolder()
{
    if (m_lock >= 0)
        return Lock::taken;
    const QByteArray path = QFile::encodeName(m_dataDir + QLatin1Char('/') + lockName);
    const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        Log::line(QStringLiteral("The data folder's lock %1 could not be opened.").arg(QFile::decodeName(path)));
        return Lock::unavailable;
    }
    // An open file's lock: another instance's, in this process or another, however it opened the file; it goes
    // with the process, however it ends.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lock);
        return held ? Lock::heldByAnother : Lock::unavailable;
    }
    m_lock = lock;
    return Lock::taken;
}

void SingleInstance::listen()
{
    if (m_path.isEmpty())
        return;
    // Nobody of ours answers there: a socket file left by an instance that crashed, or another user's, is in the
    // way.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path))
        Log::line(QStringLiteral("Another launch cannot reach this instance: ") + m_server.errorString());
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
