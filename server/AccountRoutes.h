#pragma once

#include <QHttpServerResponder>
#include <QObject>
#include <QString>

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

    AccountRoutes(AccountService &accounts, OidcSignIn &oidc, QObject *parent = nullptr);

    /// Whether the path is under "/api/auth/".
    static bool isAccountPath(const QString &path);
    /// Answers a request to a path under "/api/auth/"; clientAddress is the peer
    /// the limits count by.
    void handle(const QHttpServerRequest &request, QHttpServerResponder &&responder, const QString &clientAddress);

private:
    AccountService &m_accounts;
    OidcSignIn &m_oidc;
};
