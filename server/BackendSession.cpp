#include "server/BackendSession.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "server/BackendError.h"

#include <QJsonDocument>
#include <QJsonParseError>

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

/// The message that carries the news of a query that is no record list: a value or a patch.
QJsonObject updateMessage(qint64 requestId, const SubscriptionUpdate &update)
{
    const bool patch = update.kind == SubscriptionUpdate::Kind::patch;
    return answer(QStringLiteral("value"), requestId, patch ? QStringLiteral("patch") : QStringLiteral("value"),
                  update.content);
}

/// The message that carries a record list's news, written around the records' JSON text in one buffer: a value,
/// a patch, or a part of the list that one of them completes.
QByteArray listUpdateText(qint64 requestId, const SubscriptionUpdate &update)
{
    const QByteArray order = update.order ? QJsonDocument(*update.order).toJson(QJsonDocument::Compact) : QByteArray();
    QByteArray text;
    text.reserve(update.records->size() + order.size() + 96);
    text += R"({"requestId":)";
    text += QByteArray::number(requestId);
    switch (update.kind) {
    case SubscriptionUpdate::Kind::value:
        text += R"(,"type":"value","value":[)";
        break;
    case SubscriptionUpdate::Kind::patch:
        text += R"(,"type":"value","patch":{)";
        if (update.order) {
            text += R"("order":)";
            text += order;
            text += ',';
        }
        text += R"("changed":[)";
        break;
    case SubscriptionUpdate::Kind::part:
        text += R"(,"type":"valuePart","records":[)";
        break;
    }
    text += *update.records;
    text += update.kind == SubscriptionUpdate::Kind::patch ? "]}}" : "]}";
    return text;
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

/// The kind of a call message's type; none for the other types.
std::optional<FunctionKind> callKindOf(const QJsonValue &type)
{
    if (type == QLatin1String("mutation"))
        return FunctionKind::mutation;
    if (type == QLatin1String("action"))
        return FunctionKind::action;
    return std::nullopt;
}

/// Longest text of the client's own that an error message repeats.
constexpr qsizetype maxEchoLength = 40;
/// Longest error message sent: a function's error may repeat what the client sent at any length.
constexpr qsizetype maxErrorLength = 200;

/// The text cut to at most `length` characters, marked with an ellipsis where it was cut.
QString shortened(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype kept = length - 1;
    if (text.at(kept - 1).isHighSurrogate())
        --kept; // never half a character
    return text.left(kept) + QChar(0x2026);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The UTF-16 code unit of the unicode escape (a backslash, "u", four hex digits) at index; none when there is none.
std::optional<char16_t> escapedUnitAt(const QByteArray &json, qsizetype index)
{
    if (index + 6 > json.size() || json[index] != '\\' || json[index + 1] != 'u')
        return std::nullopt;
    char16_t unit = 0;
    for (qsizetype i = index + 2; i < index + 6; ++i) {
        const int digit = hexDigit(json[i]);
        if (digit < 0)
            return std::nullopt;
        unit = char16_t(unit * 16 + digit);
    }
    return unit;
}

/// Whether a JSON string of the text escapes half a surrogate pair: a high surrogate not followed by the escape
/// of a low one, or a low surrogate alone. Qt's parser reads such a string wrongly (the character after a lone
/// high surrogate is lost, an escaped quote with it), so these frames are refused before it sees them. Every
/// backslash of valid JSON starts an escape inside a string, so only the escapes need looking at.
bool hasInvalidSurrogateEscape(const QByteArray &json)
{
    for (qsizetype index = json.indexOf('\\'); index >= 0 && index + 1 < json.size();) {
        qsizetype next = index + 2; // past a one-character escape, or a malformed one that the parser refuses
        if (const std::optional<char16_t> unit = escapedUnitAt(json, index)) {
            if (QChar::isLowSurrogate(*unit))
                return true;
            next = index + 6;
            if (QChar::isHighSurrogate(*unit)) {
                const std::optional<char16_t> low = escapedUnitAt(json, next);
                if (!low || !QChar::isLowSurrogate(*low))
                    return true;
                next += 6;
            }
        }
        index = json.indexOf('\\', next);
    }
    return false;
}
} // namespace

BackendSession::BackendSession(BackendCore &core, QObject *parent) : QObject(parent), m_core(core) {}

BackendSession::~BackendSession()
{
    // The messages still waiting keep their places in their user's line and are handled without the session then
    // (handleLeftBehind).
    for (const BackendCore::SubscriptionId id : std::as_const(m_subscriptions))
        m_core.unsubscribe(id);
}

void BackendSession::receiveFrame(const QByteArray &frame)
{
    receiveDecoded(decodeFrame(frame));
}

BackendSession::DecodedFrame BackendSession::decodeFrame(const QByteArray &frame)
{
    if (hasInvalidSurrogateEscape(frame))
        return {{}, QStringLiteral("Invalid surrogate escape in a JSON string")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    if (error.error != QJsonParseError::NoError)
        return {{}, QStringLiteral("Malformed JSON: %1").arg(error.errorString())};
    if (!document.isObject())
        return {{}, QStringLiteral("A message must be a JSON object")};
    return {document.object(), {}, frame.size()};
}

void BackendSession::receiveDecoded(const DecodedFrame &frame)
{
    if (!frame.problem.isEmpty())
        return protocolError(frame.problem);
    receive(frame.message, frame.bytes);
}

void BackendSession::setSubscriptionLimit(qsizetype limit)
{
    m_subscriptionLimit = limit;
}

void BackendSession::setPartFlow(qint64 partBytes, std::function<bool()> ready)
{
    m_partFlow = {partBytes, std::move(ready)};
}

void BackendSession::sendWaitingParts()
{
    // A subscription may end while another one's parts are handed over.
    for (const BackendCore::SubscriptionId id : m_subscriptions.values())
        m_core.sendWaitingParts(id);
}

void BackendSession::receive(const QJsonObject &message, qint64 bytes)
{
    const bool isCall = callKindOf(message.value(QLatin1String("type"))).has_value();
    if (m_waiting == 0 && !(isCall && isAuthenticated()))
        return handle(message);
    // While some wait, the next waits as the same user, though an authenticate among them changes the session's.
    const QString user = m_waiting > 0 ? m_waitingAs : m_identity->subject;
    // The identity, shared, is what the message runs as should the session end before its turn.
    const auto work = [self = QPointer(this), &core = m_core, caller = m_identity, message] {
        if (!self)
            return handleLeftBehind(core, *caller, message);
        --self->m_waiting;
        self->handle(message);
    };
    const std::optional<QString> refusal = m_core.calls().add(user, bytes, work);
    if (refusal)
        return refuse(message, *refusal);
    m_waitingAs = user;
    ++m_waiting;
}

void BackendSession::refuse(const QJsonObject &message, const QString &reason)
{
    if (const std::optional<qint64> requestId = requestIdOf(message))
        return fail(*requestId, reason);
    protocolError(reason);
}

void BackendSession::handleLeftBehind(BackendCore &core, Identity &caller, const QJsonObject &message)
{
    const QJsonValue type = message.value(QLatin1String("type"));
    if (type == QLatin1String("authenticate")) {
        const QString token = message.value(QLatin1String("token")).toString();
        if (const std::optional<Identity> identity = core.verifySessionToken(token))
            caller = *identity;
        return;
    }
    // Subscriptions ended with the session, and what it sent wrongly has no one to be told to.
    const std::optional<FunctionKind> kind = callKindOf(type);
    if (!kind)
        return;
    const std::optional<qint64> requestId = requestIdOf(message);
    const CallTarget target = callTargetOf(type.toString(), message);
    if (requestId && target.problem.isEmpty() && isValid(core, caller))
        runCall(core, nullptr, *kind, *requestId, caller, target.path, target.args);
}

void BackendSession::handle(const QJsonObject &message)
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
        protocolError(QStringLiteral("Unknown message type \"%1\"").arg(shortened(name, maxEchoLength)));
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
    } else {
        // A fresh token of the same user only extends the session; another user or address changes results.
        const bool changed = m_identity->subject != identity->subject || m_identity->email != identity->email;
        *m_identity = *identity;
        if (changed)
            m_core.invalidate(m_subscriptions.values());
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
    if (!isAuthenticated())
        return fail(*requestId, notAuthenticated);
    if (m_subscriptions.size() >= m_subscriptionLimit)
        return fail(*requestId, QStringLiteral("Too many subscriptions: a session may follow at most %1 queries")
                                    .arg(m_subscriptionLimit));
    const qint64 id = *requestId;
    try {
        const auto subscription = m_core.subscribe(
            m_identity, target.path, target.args, [this, id](const SubscriptionUpdate &update) { deliver(id, update); },
            [this, id](const QString &error) {
                m_subscriptions.remove(id);
                fail(id, error);
            },
            Subscriber{quintptr(this), m_partFlow});
        m_subscriptions.insert(id, subscription);
    } catch (const BackendError &error) {
        fail(id, error.message());
    }
}

bool BackendSession::isAuthenticated() const
{
    return m_identity && isValid(m_core, *m_identity);
}

bool BackendSession::isValid(const BackendCore &core, const Identity &identity)
{
    return !identity.hasExpired(Clock::current().now()) && !core.isSessionRevoked(identity.sessionId);
}

void BackendSession::deliver(qint64 requestId, const SubscriptionUpdate &update)
{
    if (!isAuthenticated()) {
        // The token expired since the subscription began: it ends, and the client signs in again.
        m_core.unsubscribe(m_subscriptions.take(requestId));
        return fail(requestId, notAuthenticated);
    }
    if (update.records)
        Q_EMIT outgoingText(listUpdateText(requestId, update));
    else
        Q_EMIT outgoing(updateMessage(requestId, update));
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
    if (!isAuthenticated())
        return fail(*requestId, notAuthenticated);
    runCall(m_core, this, kind, *requestId, *m_identity, target.path, target.args);
}

QCoro::Task<void> BackendSession::runCall(BackendCore &core, QPointer<BackendSession> session, FunctionKind kind,
                                          qint64 requestId, Identity caller, QString path, QJsonObject args)
{
    QJsonObject reply;
    try {
        const QJsonValue value = co_await core.call(std::move(caller), kind, std::move(path), std::move(args));
        reply = answer(QStringLiteral("result"), requestId, QStringLiteral("value"),
                       value.isUndefined() ? QJsonValue() : value);
    } catch (const FolivoError &error) {
        reply = answer(QStringLiteral("error"), requestId, QStringLiteral("message"),
                       shortened(error.message(), maxErrorLength));
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("[Backend] A function failed unexpectedly: %1").arg(QString::fromUtf8(error.what())));
        reply = answer(QStringLiteral("error"), requestId, QStringLiteral("message"),
                       QStringLiteral("The backend could not run the function"));
    }
    if (session)
        Q_EMIT session->outgoing(reply);
}

void BackendSession::fail(qint64 requestId, const QString &message)
{
    Q_EMIT outgoing(answer(QStringLiteral("error"), requestId, QStringLiteral("message"),
                           shortened(message, maxErrorLength)));
}

void BackendSession::protocolError(const QString &message)
{
    Q_EMIT outgoing({{QStringLiteral("type"), QStringLiteral("protocolError")},
                     {QStringLiteral("message"), shortened(message, maxErrorLength)}});
}
