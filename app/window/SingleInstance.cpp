#include "app/window/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace {
constexpr int connectTimeoutMs = 500;
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QByteArray toggleCommandBarMessage = QByteArrayLiteral("toggle-command-bar\n");
} // namespace

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_name(QStringLiteral("folivo-%1-%2")
                 .arg(getuid())
                 .arg(QString::fromLatin1(
                     QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

bool SingleInstance::claim(Request request)
{
    if (askRunningInstance(request))
        return false;
    // Nobody answered: a socket file left by an instance that crashed is in the way.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        Log::line(QStringLiteral("Another launch cannot reach this instance: ") + m_server.errorString());
    return true;
}

bool SingleInstance::askRunningInstance(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(request == Request::toggleCommandBar ? toggleCommandBarMessage : activateMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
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
