/*
 * Answers HTTP requests under /api/auth/ by matching the rest of the path to a call on the
 * accounts service or on outside sign-in. handle first serves the GET routes, which are the
 * provider routes and "user"; the remaining routes must pass checks on method, size, origin,
 * content type and JSON before the body is used. Operations in the table run through answer, a
 * coroutine that owns the responder and can outlive the call to handle. "link" and "sso/exchange"
 * are dispatched separately after the same checks.
 */
#include "server/AccountRoutes.h"

#include "platform/Log.h"
#include "server/AccountService.h"
#include "server/BackendError.h"
#include "server/OidcSignIn.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>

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

/// An operation of the accounts service on a request body and the client's address.
using Operation = QCoro::Task<AccountReply> (*)(AccountService &, QJsonObject, QString);

/// The reply of an operation that is done at once, as an operation's task.
QCoro::Task<AccountReply> done(AccountReply reply)
{
    // Gives the operations that finish at once the same task type as sign-up and sign-in, so
    // answer awaits them alike.
    co_return reply;
}

AccountReply serverFailure()
{
    // The client gets this fixed text, while the message of the error goes to the log.
    return {500, {{QStringLiteral("error"), QStringLiteral("The server could not complete the request.")}}};
}

/// Runs an operation and writes its reply, unless the connection closed while it ran.
QCoro::Task<void> answer(Operation operation, AccountService &accounts, QJsonObject request, QString client,
                         QString route, QHttpServerResponder responder)
{
    // The QPointer turns null if the socket is deleted during the await, and the reply is then
    // dropped instead of written.
    const QPointer<QTcpSocket> socket = responder.socket();
    AccountReply reply;
    try {
        reply = co_await operation(accounts, std::move(request), std::move(client));
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[Accounts] %1 failed: %2").arg(route, error.message()));
        reply = serverFailure();
    }
    if (socket)
        writeJson(responder, reply.status, reply.body);
}

/// The bearer token of an Authorization header, or an empty text.
QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray header = request.value(QByteArrayLiteral("authorization"));
    // 7 is the length of "Bearer ", so "Bearer abc" gives "abc".
    return header.startsWith("Bearer ") ? QString::fromLatin1(header.mid(7).trimmed()) : QString();
}
} // namespace

AccountRoutes::AccountRoutes(AccountService &accounts, OidcSignIn &oidc, std::function<QUrl()> serverUrl,
                             QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_oidc(oidc)
    , m_serverUrl(std::move(serverUrl))
{
}

// Compares the Origin header with the scheme, host and port of the server's address, which is
// asked for anew each time.
bool AccountRoutes::isFromOwnOrigin(const QHttpServerRequest &request) const
{
    const QByteArray origin = request.value(QByteArrayLiteral("origin"));
    if (origin.isEmpty())
        return true; // not sent from a web page
    const QUrl server = m_serverUrl();
    QUrl own;
    own.setScheme(server.scheme());
    own.setHost(server.host());
    if (server.port() != (server.scheme() == QLatin1String("https") ? 443 : 80))
        own.setPort(server.port());
    return QString::fromLatin1(origin).compare(own.toString(), Qt::CaseInsensitive) == 0;
}

bool AccountRoutes::isAccountPath(const QString &path)
{
    return path.startsWith(prefix);
}

void AccountRoutes::handle(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                           const QString &clientAddress)
{
    // Cuts the prefix by length alone, so the path must already satisfy isAccountPath:
    // "/api/auth/sign-in/verify" gives "sign-in/verify".
    const QString route = request.url().path().mid(prefix.size());
    // "<provider>/authorize" and "<provider>/callback": the browser's side of
    // outside sign-in.
    static const QRegularExpression browserRoute(QStringLiteral("^([a-z]+)/(authorize|callback)$"));
    if (const QRegularExpressionMatch match = browserRoute.match(route); match.hasMatch()) {
        if (request.method() != Method::Get)
            return responder.write(StatusCode::MethodNotAllowed);
        if (match.captured(2) == QLatin1String("authorize"))
            return m_oidc.authorize(match.captured(1), request.url(), std::move(responder), clientAddress);
        return m_oidc.callback(match.captured(1), request.url(), std::move(responder), clientAddress);
    }
    // Needs the bearer token and no body, so it is answered before the checks made for POST
    // requests.
    if (route == QLatin1String("user")) {
        if (request.method() != Method::Get)
            return responder.write(StatusCode::MethodNotAllowed);
        const AccountReply reply = m_accounts.user(bearerToken(request));
        return writeJson(responder, reply.status, reply.body);
    }
    // Sign-up and sign-in wait for a password hash on the thread pool; the others answer at once.
    static const QHash<QString, Operation> operations{
        {QStringLiteral("sign-up"),
         [](AccountService &a, QJsonObject r, QString c) { return a.signUp(std::move(r), std::move(c)); }},
        {QStringLiteral("sign-up/verify"),
         [](AccountService &a, QJsonObject r, QString c) { return done(a.verifySignUp(r, c)); }},
        {QStringLiteral("sign-up/resend"),
         [](AccountService &a, QJsonObject r, QString c) {
             // Only this route's own id is passed on; a signInId or linkId sent here is dropped,
             // so the route decides which kind of code is sent again.
             return done(a.resendCode({{QStringLiteral("signUpId"), r.value(QStringLiteral("signUpId"))}}, c));
         }},
        {QStringLiteral("sign-in"),
         [](AccountService &a, QJsonObject r, QString c) { return a.signIn(std::move(r), std::move(c)); }},
        {QStringLiteral("sign-in/verify"),
         [](AccountService &a, QJsonObject r, QString c) { return done(a.verifySignIn(r, c)); }},
        {QStringLiteral("sign-in/resend"),
         [](AccountService &a, QJsonObject r, QString c) {
             return done(a.resendCode({{QStringLiteral("signInId"), r.value(QStringLiteral("signInId"))}}, c));
         }},
        {QStringLiteral("link/verify"),
         [](AccountService &a, QJsonObject r, QString c) { return done(a.verifyLink(r, c)); }},
        {QStringLiteral("link/resend"),
         [](AccountService &a, QJsonObject r, QString c) {
             return done(a.resendCode({{QStringLiteral("linkId"), r.value(QStringLiteral("linkId"))}}, c));
         }},
        {QStringLiteral("session/refresh"),
         [](AccountService &a, QJsonObject r, QString) { return done(a.refresh(r)); }},
        {QStringLiteral("sign-out"), [](AccountService &a, QJsonObject r, QString c) { return done(a.signOut(r, c)); }},
    };
    const auto operation = operations.constFind(route);
    // These two routes are not in the table, as their handlers take other arguments. For them the
    // iterator equals cend, so they must return before it is dereferenced at the end.
    if (operation == operations.cend() && route != QLatin1String("link") && route != QLatin1String("sso/exchange"))
        return responder.write(StatusCode::NotFound);
    if (request.method() != Method::Post)
        return responder.write(StatusCode::MethodNotAllowed);
    // Checked before parsing, so an oversized body costs no JSON work.
    if (request.body().size() > maxBodySize)
        return responder.write(StatusCode::PayloadTooLarge);
    if (!isFromOwnOrigin(request))
        return writeError(responder, 403, QStringLiteral("Requests from web pages are not accepted."));
    // Parameters after the ';' are cut off and case is ignored: "Application/JSON; charset=utf-8"
    // compares as "application/json".
    const QByteArray type = request.value(QByteArrayLiteral("content-type")).split(';').first().trimmed().toLower();
    if (type != "application/json")
        return writeError(responder, 415, QStringLiteral("The request must be sent as application/json."));
    const QJsonDocument body = QJsonDocument::fromJson(request.body());
    // fromJson gives a null document for malformed text, so this turns away both broken JSON and a
    // top-level array.
    if (!body.isObject())
        return writeError(responder, 400, QStringLiteral("The request could not be read."));
    if (route == QLatin1String("sso/exchange")) {
        const auto [status, reply] = m_oidc.exchange(body.object());
        return writeJson(responder, status, reply);
    }
    if (route == QLatin1String("link")) {
        const AccountReply reply = m_accounts.linkSignedIn(body.object(), bearerToken(request), clientAddress);
        return writeJson(responder, reply.status, reply.body);
    }
    // The two routes outside the table have returned by now, so the iterator is valid. The task is
    // not awaited: answer holds its own copies of the request data and owns the responder, so it
    // can go on after handle returns. The accounts service is passed by reference and must outlive
    // it.
    answer(*operation, m_accounts, body.object(), clientAddress, route, std::move(responder)); // runs on by itself
}
