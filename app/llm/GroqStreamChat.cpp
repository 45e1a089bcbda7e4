// The streamed chat of GroqService: one POST to the backend's HTTP route, read
// as server-sent events.

#include "app/backend/ConvexService.h"
#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "app/llm/RateLimitInfo.h"
#include "app/llm/SseLineReader.h"
#include "platform/Log.h"
#include "platform/signin/SignInClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <memory>

namespace {
constexpr std::chrono::milliseconds streamTimeout{30'000};
const QByteArray eventPrefix = QByteArrayLiteral("data: ");
const QByteArray endMarker = QByteArrayLiteral("[DONE]");

/// Resumes the awaiting coroutine, in a later event-loop turn, once the reply
/// has bytes to read or has finished; at once when it already has.
class ReplyActivity
{
public:
    explicit ReplyActivity(QNetworkReply *reply) : m_reply(reply) {}

    bool await_ready() const { return m_reply->bytesAvailable() > 0 || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        auto resume = [waiting, connections] {
            if (connections->isEmpty())
                return;
            for (const QMetaObject::Connection &connection : std::as_const(*connections))
                QObject::disconnect(connection);
            connections->clear();
            waiting.resume();
        };
        connections->append(
            QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, resume, Qt::QueuedConnection));
        connections->append(QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume, Qt::QueuedConnection));
    }
    void await_resume() const {}

private:
    QNetworkReply *m_reply;
};

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        reply->abort();
        reply->deleteLater();
    }
};

/// The content piece of one event; none for an event of any other shape.
std::optional<QString> contentPiece(const QJsonObject &event)
{
    const QJsonValue choices = event.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue delta = choices.toArray().first().toObject().value(QLatin1String("delta"));
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    if (!delta.isObject() || !content.isString())
        return std::nullopt;
    return content.toString();
}

/// The failure of a reply whose status is not 200, read after its whole body
/// arrived.
std::exception_ptr statusFailure(int status, const QByteArray &body)
{
    if (status == 429) {
        if (const std::optional<RateLimitInfo> info = RateLimitInfo::fromJson(body))
            return std::make_exception_ptr(GroqError::rateLimited(*info));
        return std::make_exception_ptr(GroqError::apiError(QStringLiteral("Rate limit exceeded")));
    }
    return std::make_exception_ptr(
        GroqError::apiError(QStringLiteral("Stream request failed with status ") + QString::number(status)));
}

/// The message of the backend's failure event, {"error": "..."}; none for any other event.
std::optional<QString> streamFailure(const QJsonObject &event)
{
    const QJsonValue error = event.value(QStringLiteral("error"));
    return error.isString() ? std::optional<QString>(error.toString()) : std::nullopt;
}

/// Reads one complete line; true when it was the end marker.
bool handleLine(const QByteArray &line, QString &accumulated, const GroqService::ChunkHandler &onChunk, bool &delivered)
{
    if (!line.startsWith(eventPrefix))
        return false;
    const QByteArray payload = line.sliced(eventPrefix.size());
    if (payload == endMarker)
        return true;
    // The backend ends a stream that failed after its first piece with an event that names the failure; what
    // was delivered so far stays with the caller, but the call fails rather than passing the cut text as whole.
    const QJsonObject event = QJsonDocument::fromJson(payload).object();
    if (const std::optional<QString> failure = streamFailure(event))
        throw GroqError::apiError(*failure);
    if (const std::optional<QString> piece = contentPiece(event)) {
        accumulated += *piece;
        if (onChunk)
            onChunk(accumulated);
        delivered = true;
    }
    return false;
}

/// The token of the SSO token getter; none without a getter. The getter is our copy: it lives as long as the
/// call runs.
QCoro::Task<std::optional<QString>> ssoToken(std::function<QCoro::Task<std::optional<QString>>()> getter)
{
    if (!getter)
        co_return std::nullopt;
    co_return co_await getter();
}
} // namespace

QUrl GroqService::chatStreamUrl(const QString &deploymentUrl, const QUrl &siteUrl)
{
    QUrl origin = siteUrl;
    if (origin.isEmpty()) {
        origin = QUrl(QString(deploymentUrl).replace(QLatin1String(".convex.cloud"), QLatin1String(".convex.site")),
                      QUrl::StrictMode);
        const QString scheme = origin.scheme().toLower();
        if (scheme == QLatin1String("ws") || scheme == QLatin1String("wss"))
            origin.setScheme(scheme == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
        else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return {};
        QString path = origin.path();
        if (path.endsWith(QLatin1String("/ws")))
            path.chop(3);
        origin.setPath(path);
    }
    if (!origin.isValid() || origin.host().isEmpty())
        return {};
    QString path = origin.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    origin.setPath(path + chatStreamPath);
    return origin;
}

QCoro::Task<QString> GroqService::fetchSessionToken()
{
    if (m_tokenSource)
        co_return co_await m_tokenSource();
    co_return co_await defaultSessionToken(m_convexService);
}

QCoro::Task<QString> GroqService::defaultSessionToken(GatewayPointer convex)
{
    // The route must see the same identity as the actions: in SSO mode that is
    // the SSO session's token.
    if (convex && convex->authMode() == ConvexAuthMode::workos) {
        const QPointer<GroqService> self(this);
        std::optional<QString> token = co_await ssoToken(m_ssoTokenGetter);
        // A token that ran out is renewed as a backend call would renew it:
        // through the SSO client's credential source.
        if (!token && m_ssoTokenGetter) {
            if (const std::shared_ptr<BackendClient> client = convex->workosClient()) {
                try {
                    co_await client->login();
                } catch (const std::exception &) {
                    // No renewed token: answered below.
                }
                token.reset();
                if (self)
                    token = co_await ssoToken(m_ssoTokenGetter);
            }
        }
        if (!token || token->isEmpty())
            throw GroqError::serviceError(GroqError::noActiveSession, QStringLiteral("No active SSO session"));
        co_return *token;
    }
    SignInClient &signIn = SignInClient::shared();
    if (!signIn.session())
        throw GroqError::serviceError(GroqError::noActiveSession, QStringLiteral("No active Clerk session"));
    const std::optional<QString> token = co_await signIn.sessionToken(QStringLiteral("convex"));
    if (!token)
        throw GroqError::serviceError(GroqError::noSessionToken, QStringLiteral("Failed to retrieve Clerk JWT"));
    co_return *token;
}

QCoro::Task<QString> GroqService::streamChat(QJsonArray messages, std::optional<QString> model, ChunkHandler onChunk)
{
    const GatewayPointer convex = m_convexService;
    if (!convex)
        throw GroqError::notConfigured();
    const QString chosenModel = model.value_or(defaultChatModel);
    Log::line(QStringLiteral("[GroqService] Streaming with model: ") + chosenModel);
    const QString token = co_await fetchSessionToken();
    if (!convex)
        throw GroqError::notConfigured();
    const QUrl url = chatStreamUrl(convex->deploymentUrl(), m_siteUrl);
    if (!url.isValid())
        throw GroqError::notConfigured();

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(streamTimeout.count()));
    const QJsonObject body{{QStringLiteral("model"), chosenModel}, {QStringLiteral("messages"), messages}};
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        network().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));

    co_await ReplyActivity(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw FolivoError(reply->errorString());
        throw GroqError::apiError(QStringLiteral("Invalid HTTP response"));
    }
    if (status.toInt() != 200) {
        QByteArray refusal = reply->readAll();
        while (!reply->isFinished()) {
            co_await ReplyActivity(reply.get());
            refusal += reply->readAll();
        }
        std::rethrow_exception(statusFailure(status.toInt(), refusal));
    }

    SseLineReader lines;
    QString accumulated;
    for (;;) {
        const bool finished = reply->isFinished();
        QList<QByteArray> complete = lines.feed(reply->readAll());
        if (finished) {
            if (reply->error() != QNetworkReply::NoError)
                throw FolivoError(reply->errorString());
            if (std::optional<QByteArray> last = lines.finish())
                complete.append(*last);
        }
        for (const QByteArray &line : std::as_const(complete)) {
            bool delivered = false;
            if (handleLine(line, accumulated, onChunk, delivered))
                co_return accumulated;
            if (delivered)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // lets the interface redraw
        }
        if (finished)
            co_return accumulated;
        co_await ReplyActivity(reply.get());
    }
}
