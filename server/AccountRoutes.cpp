#include "server/AccountRoutes.h"

#include "platform/Log.h"
#include "server/AccountService.h"
#include "server/BackendError.h"
#include "server/OidcSignIn.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
using StatusCode = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

const QString prefix = QStringLiteral("/api/auth/");

void writeJson(QHttpServerResponder &responder, int status, const QJsonObject &body)
{
    responder.write(QJsonDocument(body), StatusCode(status));
}

void writeError(QHttpServerResponder &responder, int status, const QString &message)
{
    writeJson(responder, status, {{QStringLiteral("error"), message}});
}

/// The bearer token of an Authorization header, or an empty text.
QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray header = request.value(QByteArrayLiteral("authorization"));
    return header.startsWith("Bearer ") ? QString::fromLatin1(header.mid(7).trimmed()) : QString();
}
} // namespace

AccountRoutes::AccountRoutes(AccountService &accounts, OidcSignIn &oidc, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_oidc(oidc)
{
}

bool AccountRoutes::isAccountPath(const QString &path)
{
    return path.startsWith(prefix);
}

void AccountRoutes::handle(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                           const QString &clientAddress)
{
    const QString route = request.url().path().mid(prefix.size());
    // "<provider>/authorize" and "<provider>/callback": the browser's side of
    // outside sign-in.
    static const QRegularExpression browserRoute(QStringLiteral("^([a-z]+)/(authorize|callback)$"));
    if (const QRegularExpressionMatch match = browserRoute.match(route); match.hasMatch()) {
        if (request.method() != Method::Get)
            return responder.write(StatusCode::MethodNotAllowed);
        if (match.captured(2) == QLatin1String("authorize"))
            return m_oidc.authorize(match.captured(1), request.url(), std::move(responder));
        return m_oidc.callback(match.captured(1), request.url(), std::move(responder), clientAddress);
    }
    if (route == QLatin1String("user")) {
        if (request.method() != Method::Get)
            return responder.write(StatusCode::MethodNotAllowed);
        const AccountReply reply = m_accounts.user(bearerToken(request));
        return writeJson(responder, reply.status, reply.body);
    }
    using Operation = AccountReply (*)(AccountService &, const QJsonObject &, const QString &);
    static const QHash<QString, Operation> operations{
        {QStringLiteral("sign-up"),
         [](AccountService &a, const QJsonObject &r, const QString &c) { return a.signUp(r, c); }},
        {QStringLiteral("sign-up/verify"),
         [](AccountService &a, const QJsonObject &r, const QString &c) { return a.verifySignUp(r, c); }},
        {QStringLiteral("sign-up/resend"),
         [](AccountService &a, const QJsonObject &r, const QString &c) {
             return a.resendCode({{QStringLiteral("signUpId"), r.value(QStringLiteral("signUpId"))}}, c);
         }},
        {QStringLiteral("sign-in"),
         [](AccountService &a, const QJsonObject &r, const QString &c) { return a.signIn(r, c); }},
        {QStringLiteral("sign-in/verify"),
         [](AccountService &a, const QJsonObject &r, const QString &c) { return a.verifySignIn(r, c); }},
        {QStringLiteral("sign-in/resend"),
         [](AccountService &a, const QJsonObject &r, const QString &c) {
             return a.resendCode({{QStringLiteral("signInId"), r.value(QStringLiteral("signInId"))}}, c);
         }},
        {QStringLiteral("session/refresh"),
         [](AccountService &a, const QJsonObject &r, const QString &) { return a.refresh(r); }},
        {QStringLiteral("sign-out"),
         [](AccountService &a, const QJsonObject &r, const QString &c) { return a.signOut(r, c); }},
    };
    const auto operation = operations.constFind(route);
    if (operation == operations.cend())
        return responder.write(StatusCode::NotFound);
    if (request.method() != Method::Post)
        return responder.write(StatusCode::MethodNotAllowed);
    if (request.body().size() > maxBodySize)
        return responder.write(StatusCode::PayloadTooLarge);
    const QJsonDocument body = QJsonDocument::fromJson(request.body());
    if (!body.isObject())
        return writeError(responder, 400, QStringLiteral("The request could not be read."));
    try {
        const AccountReply reply = (*operation)(m_accounts, body.object(), clientAddress);
        writeJson(responder, reply.status, reply.body);
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[Accounts] %1 failed: %2").arg(route, error.message()));
        writeError(responder, 500, QStringLiteral("The server could not complete the request."));
    }
}
