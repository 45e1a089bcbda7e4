#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

/// The application's end of a browser sign-in: a one-time listener on 127.0.0.1
/// at a random port, where the server sends the browser back. Only a GET of its
/// path whose "state" equals the expected state is taken, and only once; the
/// listener then closes. Other requests are answered 400 and ignored.
class LoopbackRedirect : public QObject
{
    Q_OBJECT

public:
    /// Listens for a redirect carrying state; throws SignInError when no port can
    /// be opened.
    LoopbackRedirect(QString expectedState, QObject *parent = nullptr);

    /// The address to hand the server as redirect_uri.
    QUrl redirectUrl() const;
    /// The query of the accepted redirect; none when timeout passed first.
    QCoro::Task<std::optional<QUrlQuery>> wait(std::chrono::milliseconds timeout);

    /// Whether a request target (path and query) is the redirect this listener
    /// waits for.
    static bool isExpectedRedirect(const QByteArray &target, const QString &path, const QString &expectedState);

Q_SIGNALS:
    void received(const QUrlQuery &query);

private:
    void handleConnection();

    QTcpServer m_server;
    QString m_path;
    QString m_expectedState;
    std::optional<QUrlQuery> m_query;
};
