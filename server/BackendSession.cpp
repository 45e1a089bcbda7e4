#include "server/BackendSession.h"

#include "platform/backend/ValuePatch.h"

#include "platform/Log.h"
#include "server/BackendError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

#include <cmath>
#include <optional>

namespace {
/// Request ids are whole numbers that a double holds exactly.
constexpr double largestRequestId = 9007199254740992.0; // 2^53

std::optional<qint64> requestIdOf(const QJsonObject &message)
{
    const QJsonValue id = message.value(QLatin1String("requestId"));
    if (!id.isDouble())
        return std::nullopt;
    const double number = id.toDouble();
    if (std::trunc(number) != number || std::abs(number) > largestRequestId)
        return std::nullopt;
    return qint64(number);
}

QJsonObject answer(const QString &type, qint64 requestId, const QString &key, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("requestId"), requestId}, {key, value}};
}

/// The path and arguments of a call message, or the protocol error that it has instead.
struct CallTarget
{
    QString path;
    QJsonObject args;
    QString problem;
};

CallTarget callTargetOf(const QString &type, const QJsonObject &message)
{
    const QJsonValue path = message.value(QLatin1String("path"));
    if (!path.isString() || path.toString().isEmpty())
        return {{}, {}, QStringLiteral("%1 needs a path").arg(type)};
    const QJsonValue args = message.value(QLatin1String("args"));
    if (!args.isUndefined() && !args.isObject())
        return {{}, {}, QStringLiteral("The args of %1 must be an object").arg(type)};
    return {path.toString(), args.toObject(), {}};
}

const QString notAuthenticated = QStringLiteral("Not authenticated");
} // namespace

BackendSession::BackendSession(BackendCore &core, QObject *parent) : QObject(parent), m_core(core) {}

BackendSession::~BackendSession()
{
    for (const BackendCore::SubscriptionId id : std::as_const(m_subscriptions))
        m_core.unsubscribe(id);
}

void BackendSession::receiveFrame(const QByteArray &frame)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    if (error.error != QJsonParseError::NoError)
        return protocolError(QStringLiteral("Malformed JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        return protocolError(QStringLiteral("A message must be a JSON object"));
    receive(document.object());
}

void BackendSession::receive(const QJsonObject &message)
{
    const QJsonValue type = message.value(QLatin1String("type"));
    if (!type.isString())
        return protocolError(QStringLiteral("The message has no type"));
    const QString name = type.toString();
    if (name == QLatin1String("authenticate"))
        authenticate(message);
    else if (name == QLatin1String("subscribe"))
        subscribe(message);
    else if (name == QLatin1String("unsubscribe"))
        unsubscribe(message);
    else if (name == QLatin1String("mutation"))
        startCall(FunctionKind::mutation, message);
    else if (name == QLatin1String("action"))
        startCall(FunctionKind::action, message);
    else
        protocolError(QStringLiteral("Unknown message type \"%1\"").arg(name));
}

void BackendSession::authenticate(const QJsonObject &message)
{
    const QJsonValue token = message.value(QLatin1String("token"));
    if (!token.isString())
        return protocolError(QStringLiteral("authenticate needs a token"));
    const std::optional<Identity> identity = m_core.verifySessionToken(token.toString());
    if (!identity) {
        Q_EMIT outgoing({{QStringLiteral("type"), QStringLiteral("authenticationFailed")},
                         {QStringLiteral("message"), QStringLiteral("Invalid or expired session token")}});
        return;
    }
    if (!m_identity) {
        m_identity = std::make_shared<Identity>(*identity);
    } else if (m_identity->subject != identity->subject) {
        *m_identity = *identity;
        m_core.invalidateAll();
    }
    Q_EMIT outgoing({{QStringLiteral("type"), QStringLiteral("authenticated")},
                     {QStringLiteral("subject"), identity->subject}});
}

void BackendSession::subscribe(const QJsonObject &message)
{
    const std::optional<qint64> requestId = requestIdOf(message);
    if (!requestId)
        return protocolError(QStringLiteral("subscribe needs a requestId (a whole number)"));
    const CallTarget target = callTargetOf(QStringLiteral("subscribe"), message);
    if (!target.problem.isEmpty())
        return protocolError(target.problem);
    if (m_subscriptions.contains(*requestId))
        return protocolError(QStringLiteral("Request id %1 is already in use").arg(*requestId));
    if (!m_identity)
        return fail(*requestId, notAuthenticated);
    const qint64 id = *requestId;
    try {
        const auto subscription = m_core.subscribe(
            m_identity, target.path, target.args,
            [this, id](const QJsonValue &value) { sendValue(id, value); },
            [this, id](const QString &error) {
                m_subscriptions.remove(id);
                m_lastSent.remove(id);
                fail(id, error);
            });
        m_subscriptions.insert(id, subscription);
    } catch (const BackendError &error) {
        fail(id, error.message());
    }
}

void BackendSession::sendValue(qint64 requestId, const QJsonValue &value)
{
    const auto last = m_lastSent.constFind(requestId);
    const std::optional<QJsonObject> patch =
        last == m_lastSent.cend() ? std::nullopt : ValuePatch::make(*last, value);
    m_lastSent.insert(requestId, value);
    if (patch)
        Q_EMIT outgoing(answer(QStringLiteral("value"), requestId, QStringLiteral("patch"), *patch));
    else
        Q_EMIT outgoing(answer(QStringLiteral("value"), requestId, QStringLiteral("value"), value));
}

void BackendSession::unsubscribe(const QJsonObject &message)
{
    const std::optional<qint64> requestId = requestIdOf(message);
    if (!requestId)
        return protocolError(QStringLiteral("unsubscribe needs a requestId (a whole number)"));
    const auto it = m_subscriptions.constFind(*requestId);
    if (it == m_subscriptions.cend())
        return; // already ended (by an error, for example)
    m_core.unsubscribe(*it);
    m_subscriptions.erase(it);
    m_lastSent.remove(*requestId);
}

void BackendSession::startCall(FunctionKind kind, const QJsonObject &message)
{
    const QString type = kind == FunctionKind::mutation ? QStringLiteral("mutation") : QStringLiteral("action");
    const std::optional<qint64> requestId = requestIdOf(message);
    if (!requestId)
        return protocolError(QStringLiteral("%1 needs a requestId (a whole number)").arg(type));
    const CallTarget target = callTargetOf(type, message);
    if (!target.problem.isEmpty())
        return protocolError(target.problem);
    if (!m_identity)
        return fail(*requestId, notAuthenticated);
    runCall(kind, *requestId, *m_identity, target.path, target.args);
}

QCoro::Task<void> BackendSession::runCall(FunctionKind kind, qint64 requestId, Identity caller, QString path,
                                          QJsonObject args)
{
    const QPointer<BackendSession> self(this);
    QJsonObject reply;
    try {
        const QJsonValue value = co_await m_core.call(std::move(caller), kind, std::move(path), std::move(args));
        reply = answer(QStringLiteral("result"), requestId, QStringLiteral("value"),
                       value.isUndefined() ? QJsonValue() : value);
    } catch (const FolivoError &error) {
        reply = answer(QStringLiteral("error"), requestId, QStringLiteral("message"), error.message());
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("[Backend] A function failed unexpectedly: %1").arg(QString::fromUtf8(error.what())));
        reply = answer(QStringLiteral("error"), requestId, QStringLiteral("message"),
                       QStringLiteral("The backend could not run the function"));
    }
    if (self)
        Q_EMIT self->outgoing(reply);
}

void BackendSession::fail(qint64 requestId, const QString &message)
{
    Q_EMIT outgoing(answer(QStringLiteral("error"), requestId, QStringLiteral("message"), message));
}

void BackendSession::protocolError(const QString &message)
{
    Q_EMIT outgoing({{QStringLiteral("type"), QStringLiteral("protocolError")}, {QStringLiteral("message"), message}});
}
