/*
 * Receives the browser's return from a sign-in over plain HTTP on this computer. The constructor
 * starts listening, redirectUrl() gives the address to hand out, and handleConnection() answers
 * requests as they come in. The accepted query is kept in m_query and also emitted, so wait() gets
 * it whether the redirect comes before or after the call.
 */
#include "platform/signin/LoopbackRedirect.h"

#include "platform/signin/SignInClient.h"

#include <QTcpSocket>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace {
// No Content-Length is sent, so closing the connection is what ends the body.
const QByteArray donePage = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; "
                                              "charset=utf-8\r\nConnection: close\r\n\r\n"
                                              "<html><body><p>You can close this window and return to "
                                              "the application.</p></body></html>");
const QByteArray refusedPage = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\nContent-Length: "
                                                 "0\r\nConnection: close\r\n\r\n");
/// The longest request head read from the browser.
constexpr qsizetype maxRequestHead = 16 * 1024;
} // namespace

LoopbackRedirect::LoopbackRedirect(QString expectedState, QObject *parent)
    : QObject(parent)
    , m_path(QStringLiteral("/callback/") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_expectedState(std::move(expectedState))
{
    // Port 0 lets the system choose a free port, which redirectUrl() then reads back from the
    // server.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw SignInError(QStringLiteral("The sign-in could not listen for the browser's answer."));
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::handleConnection);
}

QUrl LoopbackRedirect::redirectUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // serverPort() is 0 once the server has closed, so the address has to be taken before a
    // redirect is accepted.
    url.setPort(m_server.serverPort());
    url.setPath(m_path);
    return url;
}

bool LoopbackRedirect::isExpectedRedirect(const QByteArray &target, const QString &path, const QString &expectedState)
{
    const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid() || url.path() != path)
        return false;
    const QUrlQuery query(url);
    const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    // Exactly one "state" may be present: "?state=a&state=a" is refused even when "a" is expected.
    // An empty expected state matches nothing.
    return states.size() == 1 && !expectedState.isEmpty() && states.first() == expectedState;
}

void LoopbackRedirect::handleConnection()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request line may arrive in pieces. Reading waits for a full line or for 16 * 1024
            // = 16384 bytes, which bounds what an endless line can make the application hold.
            if (!socket->canReadLine() && socket->bytesAvailable() < maxRequestHead)
                return;
            const QList<QByteArray> requestLine = socket->readLine(maxRequestHead).trimmed().split(' ');
            const bool accepted = !m_query && requestLine.size() == 3 && requestLine[0] == "GET"
                                  && isExpectedRedirect(requestLine[1], m_path, m_expectedState);
            socket->write(accepted ? donePage : refusedPage);
            // The answer is written on later turns of the event loop, which may come after the sign-in has
            // ended and this listener with it: the socket lives on until it has been sent.
            socket->setParent(nullptr);
            // Closing waits for the bytes still to be written; the disconnected signal then
            // deletes the socket, which has no parent any more.
            socket->disconnectFromHost();
            if (!accepted)
                return;
            // Set before the signal: from here on further requests are refused, and a later wait()
            // returns at once.
            m_query = QUrlQuery(QUrl(QString::fromLatin1(requestLine[1])));
            m_server.close();
            Q_EMIT received(*m_query);
        });
    }
}

QCoro::Task<std::optional<QUrlQuery>> LoopbackRedirect::wait(std::chrono::milliseconds timeout)
{
    if (m_query) {
        std::optional<QUrlQuery> query = m_query; // a copy: co_return would move from the member
        co_return query;
    }
    const auto query = co_await qCoro(this, &LoopbackRedirect::received, timeout);
    co_return query;
}
