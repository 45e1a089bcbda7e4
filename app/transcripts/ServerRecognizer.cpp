/*
 * Transcribes a recording by posting it to the server as WAV segments, one after another, and
 * joining the texts with spaces. transcribe() obtains the endpoint once and uses its address and
 * token for all segments; transcribePiece() does one request and throws ServerRecognizerError when
 * it fails, with refusalOf() choosing the kind and message. A failure in any segment ends the
 * whole call, and the texts gathered before it are dropped.
 */
#include "app/transcripts/ServerRecognizer.h"

#include "app/transcripts/AudioSegments.h"
#include "app/transcripts/ServerRecognizerError.h"
#include "platform/WavAudio.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStringList>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {
using Kind = ServerRecognizerError::Kind;

// Picks the first case that fits, so the order matters: the 503 body is matched as raw text before
// JSON parsing, and 429 keeps its own kind even if the body has an error text. A body that is not
// a JSON object yields an empty one and falls through to the status cases.
ServerRecognizerError refusalOf(int status, const QByteArray &body, const QString &networkError)
{
    if (status == 503 && body.startsWith(ServerRecognizer::notConfiguredCode.toUtf8()))
        return {Kind::notConfigured, QString::fromUtf8(body)};
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (status == 429)
        return {Kind::rateLimited, QStringLiteral("Today's minutes of server transcription are used up.")};
    if (const QString error = object.value(QLatin1String("error")).toString(); !error.isEmpty())
        return {Kind::failed, error};
    // Without an HTTP response the status attribute is missing and reads as 0.
    if (status == 0)
        return {Kind::failed, QStringLiteral("The server cannot be reached: ") + networkError};
    if (status == 401)
        return {Kind::failed, QStringLiteral("The server did not take the session; sign in again.")};
    return {Kind::failed, QStringLiteral("The server could not transcribe the recording (HTTP %1).").arg(status)};
}
} // namespace

ServerRecognizer::ServerRecognizer(EndpointSource endpoint, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint))
{
}

QCoro::Task<QString> ServerRecognizer::transcribe(QVector<qint16> samples, QString language)
{
    const TranscriptionEndpoint endpoint = co_await m_endpoint();
    QStringList texts;
    // Six minutes at 16 kHz are 5,760,000 samples, over the limit of 4,800,000, so they go out as
    // two requests. No samples means no request and an empty result.
    for (const AudioSegment &segment : AudioSegments::cut(samples)) {
        const QByteArray wav = WavAudio::wavBytes(samples.mid(segment.start, segment.length));
        const QString text = (co_await transcribePiece(endpoint, wav, language)).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    co_return texts.join(QLatin1Char(' '));
}

QCoro::Task<QString> ServerRecognizer::transcribePiece(TranscriptionEndpoint endpoint, QByteArray wav, QString language)
{
    QUrl url = endpoint.url;
    if (!language.isEmpty())
        url.setQuery(QUrlQuery{{QStringLiteral("language"), language}});
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + endpoint.token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
    request.setTransferTimeout(int(m_timeout.count()));
    // Redirects are not followed, so the bearer token goes only to the endpoint's own address; a
    // 302 ends up as a refusal.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network.post(request, wav);
    // Runs on each way out, including the throws below. deleteLater leaves the deletion to the
    // event loop, as the reply may still be on the call stack.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    // -1 sets no limit on the wait itself; the transfer timeout above ends a stalled request.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // Tested before the status, because a reply aborted midway may already carry 200.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw ServerRecognizerError(Kind::failed, QStringLiteral("The server did not answer in time."));
    if (status != 200)
        throw refusalOf(status, body, reply->errorString());
    const QJsonValue text = QJsonDocument::fromJson(body).object().value(QLatin1String("text"));
    // A missing or non-string text is an error, while an empty string is a valid answer that
    // transcribe() leaves out.
    if (!text.isString())
        throw ServerRecognizerError(Kind::failed, QStringLiteral("The server sent an answer that could not be read."));
    co_return text.toString();
}
