#pragma once

#include <QHttpServerResponder>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class AccountService;
class OidcSignIn;
class QHttpServerRequest;

/// The HTTP routes of accounts under "/api/auth/": JSON requests and answers
/// for the password, code and session operations of AccountService, and the
/// browser redirects of outside sign-in (OidcSignIn).
class AccountRoutes : public QObject
{
    Q_OBJECT
public:
    /// The longest request body the routes read.
    static constexpr qsizetype maxBodySize = 64 * 1024;

    /// serverUrl gives the address the server is reached by: the JSON routes take requests from no web page but
    /// one of its own origin.
    AccountRoutes(AccountService &accounts, OidcSignIn &oidc, std::function<QUrl()> serverUrl,
                  QObject *parent = nullptr);

    /// Whether the path is under "/api/auth/".
    static bool isAccountPath(const QString &path);
    /// Answers a request to a path under "/api/auth/"; clientAddress is the peer
    /// the limits count by.
    void handle(const QHttpServerRequest &request, QHttpServerResponder &&responder, const QString &clientAddress);

private:
    /// Whether a JSON request may be read: its body declared as JSON (a web page's script can send text/plain
    /// to any origin without asking), and no Origin header but the server's own.
    bool isFromOwnOrigin(const QHttpServerRequest &request) const;

    AccountService &m_accounts;
    OidcSignIn &m_oidc;
    std::function<QUrl()> m_serverUrl;
};
