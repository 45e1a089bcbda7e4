#pragma once

#include "platform/backend/MessageChannel.h"

#include <QString>
#include <QUrl>
#include <QWebSocket>

/// The channel to a backend server over a WebSocket: one JSON object per text frame. Frames that are not
/// JSON objects are logged and skipped.
class WebSocketChannel : public MessageChannel
{
    Q_OBJECT
public:
    /// A channel to the backend at deploymentUrl (see endpointFor); an address it may not use makes open()
    /// fail with the reason.
    explicit WebSocketChannel(QString deploymentUrl, QObject *parent = nullptr);

    /// The WebSocket address of a deployment: "ws://" only to this computer, "wss://" anywhere, either one
    /// at "/ws" when it names no path; "http://" and "https://" as their WebSocket counterparts with "/ws"
    /// added to the path. Throws BackendClientError for any other address.
    static QUrl endpointFor(const QString &deploymentUrl);

    void open() override;
    void send(const QJsonObject &message) override;
    /// Closes the socket; closed() does not follow.
    void close() override;
    bool isOpen() const override;

private:
    void frameReceived(const QByteArray &frame);
    void socketClosed();

    QString m_deploymentUrl;
    QWebSocket m_socket;
    bool m_closing = false;
};
