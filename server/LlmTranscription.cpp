/*
 * Takes one uploaded recording from the HTTP request to its text. serveTranscription() runs its
 * checks in order and answers the first that fails at once; a request that passes them all is
 * handed, with its responder and upload place, to the coroutine answer(). That awaits recognise(),
 * which posts the audio to the speech endpoint and reports failures by throwing BackendError. The
 * audio quota is taken last, so no other refusal costs the user seconds, and answer() gives the
 * seconds back when recognition fails.
 */
#include "server/LlmTranscription.h"

#include "platform/LaterDeleted.h"
#include "platform/Log.h"
#include "platform/WavAudio.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/LlmGateway.h"
#include "server/TranscriptionUploads.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <memory>

using StatusCode = QHttpServerResponder::StatusCode;

const QString LlmTranscription::notConfigured =
    QStringLiteral("STT_NOT_CONFIGURED: This backend has no speech model configured (--stt-model).");

const QString LlmTranscription::tooManyInFlight =
    QStringLiteral("Other recordings of this account are being transcribed. Please try again when they are done.");

namespace {
const QByteArray plainText = QByteArrayLiteral("text/plain; charset=utf-8");

// The name goes between the quotes unescaped, so it must hold no quote or line break; the callers
// pass literals. The value is a part's body and needs no escaping.
QHttpPart formField(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + '"');
    part.setBody(value);
    return part;
}

/// The multipart form of the OpenAI-compatible transcription request.
QHttpMultiPart *transcriptionForm(const QByteArray &wav, const QString &model, const QString &language)
{
    // Returned without a parent: the caller must keep it alive until the upload is over and then
    // see to its deletion.
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"file\"; filename=\"audio.wav\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
    file.setBody(wav);
    form->append(file);
    form->append(formField("model", model.toUtf8()));
    // Without a language the field is left out rather than sent empty, which leaves the choice to
    // the endpoint.
    if (!language.isEmpty())
        form->append(formField("language", language.toUtf8()));
    // recognise() relies on this format: it reads the answer as a JSON object with a "text"
    // member.
    form->append(formField("response_format", "json"));
    return form;
}

QUrl transcriptionsUrl(const QUrl &root)
{
    QUrl url = root;
    QString path = url.path();
    // Keeps a path the root already has: "/speech" and "/speech/" both become
    // "/speech/v1/audio/transcriptions", and an empty path becomes "/v1/audio/transcriptions".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("v1/audio/transcriptions"));
    return url;
}

/// The message of a failed upstream request; it names the status or the kind of failure, never a body.
QString failureOf(QNetworkReply &reply, int status)
{
    // Tested before the status, because a transfer can stall after the headers have come, when a
    // status such as 200 is already set. Qt ends a stalled transfer as a cancelled operation.
    if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError)
        return QStringLiteral("The speech recognition service did not answer in time.");
    // The status attribute is unset when no HTTP response came at all, and toInt() turns that into
    // 0.
    if (status == 0)
        return QStringLiteral("The speech recognition service cannot be reached: %1").arg(reply.errorString());
    if (status == 429)
        return QStringLiteral("The speech recognition service is busy (HTTP 429). Please try again shortly.");
    if (status == 401 || status == 403)
        return QStringLiteral("The speech recognition service refused the backend's key (HTTP %1).").arg(status);
    // Redirects end here too: they are not followed, and a 302 lies outside 200 to 299.
    return QStringLiteral("The speech recognition service failed (HTTP %1).").arg(status);
}

/// Asks the endpoint for the text; throws BackendError.
QCoro::Task<QString> recognise(LlmSettings settings, QByteArray wav, QString language)
{
    // This resumes inside the reply's finished signal: the manager, and the reply with it, go once that is over.
    const LaterDeleted<QNetworkAccessManager> network(new QNetworkAccessManager);
    QNetworkRequest request(transcriptionsUrl(settings.speechUrl()));
    // Limits how long the transfer may go without progress, not its whole length, so a long upload
    // that keeps moving is not cut off.
    request.setTransferTimeout(int(settings.timeout.count()));
    // A redirect is a failure: the key must not go to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (const QString key = settings.speechApiKey(); !key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    QHttpMultiPart *form = transcriptionForm(wav, settings.sttModel, language);
    QNetworkReply *reply = network->post(request, form);
    // post() does not take ownership of the form but reads from it while sending, so it has to
    // live as long as the reply.
    form->setParent(reply);
    // Declared after the manager, so it runs first on every way out, exceptions included. The
    // reply may still be emitting finished here, hence deleteLater() instead of delete.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    // -1 sets no limit on the wait itself; the transfer timeout above is what ends a stalled
    // request.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both tests are needed: a connection lost in the middle of the body leaves a 2xx status
    // together with an error.
    if (status < 200 || status > 299 || reply->error() != QNetworkReply::NoError)
        throw BackendError(failureOf(*reply, status));
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    const QJsonValue text = answer.object().value(QLatin1String("text"));
    // Also catches an answer that is not JSON: it parses to an empty document, whose "text" is
    // undefined. An empty string passes, as the result of a recording without speech.
    if (!text.isString())
        throw BackendError(QStringLiteral("The speech recognition service sent an answer that could not be read."));
    co_return text.toString();
}

/// Answers the recording's text; `place` stays taken until the endpoint has answered.
QCoro::Task<void> answer(QPointer<LlmGateway> gateway, QString user, qint64 seconds, QByteArray wav,
                         QString language, TranscriptionUploads::Place place,
                         std::shared_ptr<QHttpServerResponder> responder)
{
    // Watches the client's connection across the wait; the pointer turns null if the socket is
    // destroyed meanwhile.
    const QPointer<QTcpSocket> socket = responder->socket();
    QString text;
    QString failure;
    try {
        // The settings are copied into recognise(), so the request does not depend on the gateway
        // outliving the wait.
        text = co_await recognise(gateway->settings(), std::move(wav), std::move(language));
    } catch (const BackendError &error) {
        failure = error.message();
    }
    // An empty failure means success, as recognise() throws only with a text. Logging and giving
    // back come before the socket test, so a user who has disconnected still gets the seconds
    // back; the gateway itself may be gone by now.
    if (!failure.isEmpty()) {
        Log::line(QStringLiteral("[LlmTranscription] ") + failure);
        if (gateway)
            gateway->giveBackAudioQuota(user, seconds);
    }
    if (!socket)
        co_return;
    if (!failure.isEmpty())
        responder->write(QJsonDocument(QJsonObject{{QStringLiteral("error"), failure}}), StatusCode::BadGateway);
    else
        responder->write(QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}), StatusCode::Ok);
}

// Empty counts as valid and means no language was named. \A and \z match the whole string, where $
// would let a trailing line break through: "en" passes, "EN", "eng" and "en\n" do not.
bool isLanguageCode(const QString &language)
{
    static const QRegularExpression form(QStringLiteral(R"(\A[a-z]{2}\z)"));
    return language.isEmpty() || form.match(language).hasMatch();
}
} // namespace

void serveTranscription(BackendCore &core, const QByteArray &authorization, const QString &language,
                        const QByteArray &body, QHttpServerResponder &&responder)
{
    const QByteArray bearer = QByteArrayLiteral("Bearer ");
    const std::optional<Identity> caller =
        authorization.startsWith(bearer) ? core.verifySessionToken(QString::fromUtf8(authorization.mid(bearer.size())))
                                         : std::nullopt;
    if (!caller)
        return responder.write(QByteArrayLiteral("Not authenticated"), plainText, StatusCode::Unauthorized);
    LlmGateway *gateway = LlmGateway::of(core);
    if (!gateway || !gateway->settings().isSpeechConfigured())
        return responder.write(LlmTranscription::notConfigured.toUtf8(), plainText, StatusCode::ServiceUnavailable);
    const std::optional<QVector<qint16>> samples = WavAudio::samples(body);
    // An empty recording is refused here, so at least one second is counted below. At 16 kHz the
    // limit is 300 * 16,000 = 4,800,000 samples.
    if (!samples || samples->isEmpty() || samples->size() > qsizetype(LlmTranscription::maxAudioSeconds) * WavAudio::sampleRate)
        return responder.write(QByteArrayLiteral("The body must be a WAV file of 16 kHz mono 16-bit PCM, at most five "
                                                 "minutes long"),
                               plainText, StatusCode::BadRequest);
    if (!isLanguageCode(language))
        return responder.write(QByteArrayLiteral("The language must be a two-letter ISO 639-1 code"), plainText,
                               StatusCode::BadRequest);
    // Taken before the quota, so a 409 leaves the day's seconds untouched. Places go by account,
    // so all sessions of a user share them.
    TranscriptionUploads::Place place = TranscriptionUploads::of(*gateway).take(caller->subject);
    if (!place)
        return responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), LlmTranscription::tooManyInFlight}}),
                               StatusCode::Conflict);
    // Rounds up to whole seconds: at 16 kHz, 16,000 samples count as 1 and 16,001 as 2. The same
    // number is passed on, so a failure gives back exactly what was taken.
    const qint64 seconds = qint64(std::ceil(double(samples->size()) / WavAudio::sampleRate));
    if (const std::optional<QJsonObject> refusal = gateway->takeAudioQuota(caller->subject, seconds))
        return responder.write(QJsonDocument(*refusal), StatusCode::TooManyRequests);
    // A QCoro task starts at once and runs on after its handle is dropped. It outlives this call,
    // so answer() takes its parameters by value and the responder moves into shared ownership;
    // from here on only answer() may write to it.
    answer(gateway, caller->subject, seconds, body, language, std::move(place),
           std::make_shared<QHttpServerResponder>(std::move(responder)));
}
