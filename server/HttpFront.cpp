#include "server/HttpFront.h"

#include "platform/Log.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/BackendSession.h"
#include "server/GuardedTcpServer.h"
#include "server/ImageStore.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

namespace {
using StatusCode = QHttpServerResponder::StatusCode;

const QString uploadRoute = QStringLiteral("/api/storage/upload/");
const QString downloadRoute = QStringLiteral("/api/storage/download/");

/// The token at the end of a route path, or an empty text when the path is not that route.
QString routeToken(const QString &path, const QString &route)
{
    if (!path.startsWith(route))
        return {};
    const QString token = path.mid(route.size());
    return token.contains(QLatin1Char('/')) ? QString() : token;
}

StatusCode uploadStatus(ImageStore::UploadResult::Status status)
{
    switch (status) {
    case ImageStore::UploadResult::Status::stored:
        return StatusCode::Ok;
    case ImageStore::UploadResult::Status::unknownToken:
        return StatusCode::Forbidden;
    case ImageStore::UploadResult::Status::tooLarge:
        return StatusCode::PayloadTooLarge;
    case ImageStore::UploadResult::Status::unsupportedType:
        break;
    }
    return StatusCode::UnsupportedMediaType;
}

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    const QByteArray upgrade = request.value(QByteArrayLiteral("upgrade"));
    return upgrade.compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0;
}
} // namespace

HttpFront::HttpFront(BackendCore &core, QObject *parent) : QAbstractHttpServer(parent), m_core(core)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpFront::acceptWebSockets);
}

quint16 HttpFront::listen(const QHostAddress &address, quint16 port)
{
    auto server = std::make_unique<GuardedTcpServer>();
    if (!server->listen(address, port))
        throw BackendError(QStringLiteral("Cannot listen on %1 port %2: %3")
                               .arg(address.toString())
                               .arg(port)
                               .arg(server->errorString()));
    const quint16 bound = server->serverPort();
    bind(server.release());
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(address.toString());
    base.setPort(bound);
    m_core.setHttpBaseUrl(base);
    return bound;
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/ws")) {
        if (isWebSocketUpgrade(request))
            return true; // the base class completes the handshake and reports newWebSocketConnection
        makeResponder(request, socket).write(StatusCode::UpgradeRequired);
        return true;
    }
    if (isWebSocketUpgrade(request))
        return false; // answered 404: true would hand the socket to the WebSocket handshake
    if (const QString token = routeToken(path, uploadRoute); !token.isEmpty()) {
        upload(request, socket, token);
        return true;
    }
    if (const QString token = routeToken(path, downloadRoute); !token.isEmpty()) {
        download(request, socket, token);
        return true;
    }
    return false;
}

void HttpFront::upload(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Post)
        return responder.write(StatusCode::MethodNotAllowed);
    try {
        const ImageStore::UploadResult result = m_core.images().acceptUpload(token, request.body());
        if (result.status != ImageStore::UploadResult::Status::stored)
            return responder.write(uploadStatus(result.status));
        responder.write(QJsonDocument(QJsonObject{{QStringLiteral("storageId"), result.storageId}}));
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[Backend] An upload failed: %1").arg(error.message()));
        responder.write(StatusCode::InternalServerError);
    }
}

void HttpFront::download(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get)
        return responder.write(StatusCode::MethodNotAllowed);
    const std::optional<ImageStore::Download> image = m_core.images().takeDownload(token);
    if (!image)
        return responder.write(StatusCode::NotFound);
    responder.write(image->body, image->contentType);
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(StatusCode::NotFound);
}

void HttpFront::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        QWebSocket *socket = nextPendingWebSocketConnection().release();
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maxFrameSize);
        socket->setMaxAllowedIncomingMessageSize(maxFrameSize);
        auto *session = new BackendSession(m_core, socket);
        connect(socket, &QWebSocket::textMessageReceived, session,
                [session](const QString &text) { session->receiveFrame(text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, session, &BackendSession::receiveFrame);
        connect(session, &BackendSession::outgoing, socket, [socket](const QJsonObject &message) {
            socket->sendBinaryMessage(QJsonDocument(message).toJson(QJsonDocument::Compact));
        });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}
