/*
 * Starts a real backend on a local port, posts WAV recordings to its transcription route over HTTP
 * and checks the answer together with what reached the fake speech endpoint. A test adjusts the
 * settings first and then calls serve(), which builds the server from them and sets the port and
 * the session token that post() needs. The limits on daily audio and on uploads in flight are
 * tested by sequences of recordings whose lengths just fit or just fail to.
 */
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/WavAudio.h"
#include "server/BackendServer.h"
#include "server/LlmTranscription.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

// The sample count is the length times the sample rate, with any fraction dropped. A length of 0
// gives a WAV header with no samples after it.
QByteArray secondsOfAudio(double seconds)
{
    return WavAudio::wavBytes(QVector<qint16>(qsizetype(seconds * WavAudio::sampleRate), 3));
}

/// A served backend whose speech model is the fake endpoint, and a client of the transcription route.
class LlmTranscriptionTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        settings.url = chatEndpoint.url();
        settings.apiKey = QStringLiteral("chat-key");
        // Speech and chat have different endpoints and keys, so a test can see which of them a
        // request used.
        settings.sttUrl = speechEndpoint.url();
        settings.sttModel = QStringLiteral("whisper-large-v3");
        settings.sttApiKey = QStringLiteral("speech-key");
        settings.timeout = std::chrono::milliseconds(300);
        // Small enough that recordings of a few seconds reach the limit. Tests that need another
        // value change it before serve().
        settings.dailyAudioSeconds = 10;
    }

    void TearDown() override
    {
        // The server was opened on dataDir(), so it has to be gone before the base class clears up
        // the folders.
        server.reset();
        TempFoldersTest::TearDown();
    }

    void serve()
    {
        server = std::make_unique<BackendServer>(dataDir(), settings);
        // Port 0 lets the system choose a free one, so tests can run side by side; the port really
        // used is kept for the requests.
        port = server->listen(QHostAddress::LocalHost, 0);
        token = server->issueSessionToken(QStringLiteral("ada"), QStringLiteral("ada@example.com"));
    }

    struct Answer
    {
        int status = 0;
        QByteArray body;
        // A body that is not a JSON object gives an empty object, so a field looked up in it is
        // empty and the comparison fails without a crash.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    /// Sends the body with the session (none when empty) and leaves the answer to come.
    QNetworkReply *send(const QByteArray &body, const QString &language, const QString &session)
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/llm/transcribe?language=%2").arg(port).arg(language)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
        if (!session.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
        // Returns before the answer is there, which lets a test have several uploads open at once.
        // Each reply must then be passed to answerOf(), which also frees it.
        return network.post(request, body);
    }

    static Answer answerOf(QNetworkReply *reply)
    {
        // An EXPECT, because googletest's fatal assertions work only in functions that return
        // nothing.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    Answer post(const QByteArray &body, const QString &language = QStringLiteral("en"), bool signedIn = true)
    {
        return answerOf(send(body, language, signedIn ? token : QString()));
    }

    static FakeChatEndpoint::Reply text(const QString &text)
    {
        return FakeChatEndpoint::status(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson());
    }

    LlmSettings settings;
    FakeChatEndpoint chatEndpoint;
    // Kept apart from the chat endpoint, so that speech sent to the wrong service shows up in the
    // other list of requests.
    FakeChatEndpoint speechEndpoint;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
    QString token;
    QNetworkAccessManager network;
};

TEST_F(LlmTranscriptionTest, SendsTheRecordingAsAMultipartFormAndAnswersItsText)
{
    serve();
    speechEndpoint.enqueue(text(QStringLiteral("Go forward, ten meters.")));
    const QByteArray wav = secondsOfAudio(2);
    // Uses a language other than the default of post(), so a fixed "en" in the backend would be
    // noticed.
    const Answer answer = post(wav, QStringLiteral("de"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), (QJsonObject{{QStringLiteral("text"), QStringLiteral("Go forward, ten meters.")}}));
    ASSERT_EQ(speechEndpoint.requests().size(), 1);
    const FakeChatEndpoint::Request &sent = speechEndpoint.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/audio/transcriptions");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer speech-key");
    EXPECT_TRUE(sent.headers.value("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(sent.body.contains("name=\"file\"; filename=\"audio.wav\""));
    // The recording has to arrive byte for byte, without being encoded again.
    EXPECT_TRUE(sent.body.contains(wav));
    // In a form part, an empty line parts the headers from the value. Matching up to the line
    // break after it makes sure the value is complete and has nothing added.
    EXPECT_TRUE(sent.body.contains("name=\"model\"\r\n\r\nwhisper-large-v3\r\n"));
    EXPECT_TRUE(sent.body.contains("name=\"language\"\r\n\r\nde\r\n"));
    EXPECT_TRUE(sent.body.contains("name=\"response_format\"\r\n\r\njson\r\n"));
    EXPECT_TRUE(chatEndpoint.requests().isEmpty());
}

TEST_F(LlmTranscriptionTest, SpeechGoesToTheLanguageModelsEndpointAndKeyByDefault)
{
    // Only the address and the key are emptied. The speech model stays set, so transcription still
    // counts as configured and falls back to the chat service.
    settings.sttUrl = QUrl();
    settings.sttApiKey.clear();
    serve();
    chatEndpoint.enqueue(text(QStringLiteral("hello")));
    EXPECT_EQ(post(secondsOfAudio(1)).status, 200);
    ASSERT_EQ(chatEndpoint.requests().size(), 1);
    EXPECT_EQ(chatEndpoint.requests().first().headers.value("authorization"), "Bearer chat-key");
}

TEST_F(LlmTranscriptionTest, WithoutASpeechModelAnswers503)
{
    // The missing model name alone switches transcription off, although the address and the key
    // are still there.
    settings.sttModel.clear();
    serve();
    const Answer answer = post(secondsOfAudio(1));
    EXPECT_EQ(answer.status, 503);
    // The body is the plain message, not a JSON object as in the other refusals.
    EXPECT_EQ(answer.body, LlmTranscription::notConfigured.toUtf8());
    EXPECT_TRUE(answer.body.startsWith("STT_NOT_CONFIGURED: "));
    EXPECT_TRUE(speechEndpoint.requests().isEmpty());
}

TEST_F(LlmTranscriptionTest, WithoutASessionAnswers401)
{
    serve();
    EXPECT_EQ(post(secondsOfAudio(1), QStringLiteral("en"), false).status, 401);
    EXPECT_TRUE(speechEndpoint.requests().isEmpty());
}

/// A refused body, named by the function that builds it when its case runs.
struct RefusedBodyCase
{
    const char *name;
    QByteArray (*body)();
    QString language;
};

class RefusedTranscriptionBody : public LlmTranscriptionTest, public ::testing::WithParamInterface<RefusedBodyCase>
{
};

TEST_P(RefusedTranscriptionBody, Answers400WithoutAskingTheEndpoint)
{
    // No reply is queued, because a refused body must not lead to a request.
    serve();
    EXPECT_EQ(post(GetParam().body(), GetParam().language).status, 400);
    EXPECT_TRUE(speechEndpoint.requests().isEmpty());
}

QByteArray notAWav()
{
    return "hello";
}

QByteArray stereo()
{
    QByteArray wav = secondsOfAudio(1);
    // Byte 22 is the low byte of the channel count in a standard WAV header. The rest of the file
    // still describes one channel.
    wav[22] = 2;
    return wav;
}

QByteArray noSamples()
{
    return secondsOfAudio(0);
}

QByteArray oneSecond()
{
    return secondsOfAudio(1);
}

/// Over five minutes of audio, built once.
QByteArray overFiveMinutes()
{
    // Just over the limit of 300 seconds. The static keeps this large array from being built again
    // on each call.
    static const QByteArray wav = secondsOfAudio(300.1);
    return wav;
}

// The last case pairs a valid recording with a bad language code, so that only the language can be
// the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTranscriptionBody,
    ::testing::Values(RefusedBodyCase{"not_a_wav", notAWav, QStringLiteral("en")},
                      RefusedBodyCase{"stereo", stereo, QStringLiteral("en")},
                      RefusedBodyCase{"no_samples", noSamples, QStringLiteral("en")},
                      RefusedBodyCase{"over_five_minutes", overFiveMinutes, QStringLiteral("en")},
                      RefusedBodyCase{"language_not_iso_639_1", oneSecond, QStringLiteral("en-US")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LlmTranscriptionTest, FiveMinutesFitTheBodyLimit)
{
    // The fixture's 10 seconds would refuse this recording for the day's limit before its size
    // mattered.
    settings.dailyAudioSeconds = 3600;
    serve();
    speechEndpoint.enqueue(text(QStringLiteral("long")));
    const QByteArray wav = secondsOfAudio(300);
    // Exactly 300 seconds is still allowed, so the body limit must leave room for the samples and
    // the header.
    EXPECT_LT(wav.size(), LlmTranscription::maxBodyBytes);
    EXPECT_EQ(post(wav).status, 200);
}

TEST_F(LlmTranscriptionTest, DailyAudioMinutesAreCountedAndAFailureGivesThemBack)
{
    serve();
    speechEndpoint.enqueue(FakeChatEndpoint::status(500));
    // The 6 seconds come back after the failure; if they were kept, the 5.5 of the next upload
    // would not fit into 10.
    EXPECT_EQ(post(secondsOfAudio(6)).status, 502);
    speechEndpoint.enqueue(text(QStringLiteral("one")));
    EXPECT_EQ(post(secondsOfAudio(5.5)).status, 200);
    // Part seconds count as whole ones: 5.5 counts as 6 and 4.5 as 5, which makes 11. The exact
    // lengths would add up to 10 and fit, as the upload of 4 seconds does below with 6 + 4 = 10.
    const Answer refused = post(secondsOfAudio(4.5));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json().value(QStringLiteral("code")).toString(), QStringLiteral("RATE_LIMITED"));
    EXPECT_EQ(refused.json().value(QStringLiteral("actionType")).toString(), QStringLiteral("transcribe"));
    speechEndpoint.enqueue(text(QStringLiteral("two")));
    EXPECT_EQ(post(secondsOfAudio(4)).status, 200);
    // The failed upload and the two successful ones; the refused one was not sent on.
    EXPECT_EQ(speechEndpoint.requests().size(), 3);
}

FakeChatEndpoint::Reply silent()
{
    FakeChatEndpoint::Reply reply;
    reply.silent = true;
    return reply;
}

TEST_F(LlmTranscriptionTest, AUserHasAtMostTwoUploadsInFlight)
{
    // Three uploads of one second fit this limit exactly, so the refusal of the third can only
    // come from the number in flight.
    settings.dailyAudioSeconds = 3;
    serve();
    // The endpoint holds both until the backend's time-out ends them.
    speechEndpoint.enqueue(silent());
    speechEndpoint.enqueue(silent());
    QNetworkReply *first = send(secondsOfAudio(1), QStringLiteral("en"), token);
    QNetworkReply *second = send(secondsOfAudio(1), QStringLiteral("en"), token);
    // Waits until both have reached the speech endpoint. Otherwise the third could overtake one of
    // them and be accepted.
    ASSERT_TRUE(waitUntil([&] { return speechEndpoint.requests().size() == 2; }));

    const Answer refused = post(secondsOfAudio(1));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json().value(QStringLiteral("error")).toString(), LlmTranscription::tooManyInFlight);
    EXPECT_EQ(speechEndpoint.requests().size(), 2);

    // The count is kept for each user, so bob's upload is accepted and gets this reply.
    speechEndpoint.enqueue(text(QStringLiteral("another user")));
    const QString other = server->issueSessionToken(QStringLiteral("bob"), QStringLiteral("bob@example.com"));
    EXPECT_EQ(answerOf(send(secondsOfAudio(1), QStringLiteral("en"), other)).status, 200);

    EXPECT_EQ(answerOf(first).status, 502);
    EXPECT_EQ(answerOf(second).status, 502);
    // The refused upload took none of the day's seconds: all three are still there.
    speechEndpoint.enqueue(text(QStringLiteral("again")));
    // Needs the full three seconds: the two timed-out uploads must have given theirs back, and a
    // second kept for the refused one would leave too little.
    EXPECT_EQ(post(secondsOfAudio(3)).status, 200);
}

// Has the same name as a struct in the tests of the module functions. Both are in unnamed
// namespaces, which keeps them apart as long as they are compiled as separate units.
struct UpstreamCase
{
    const char *name;
    FakeChatEndpoint::Reply reply;
    QString error;
};

class TranscriptionUpstreamFailure : public LlmTranscriptionTest, public ::testing::WithParamInterface<UpstreamCase>
{
};

TEST_P(TranscriptionUpstreamFailure, Answers502WithTheReason)
{
    serve();
    speechEndpoint.enqueue(GetParam().reply);
    const Answer answer = post(secondsOfAudio(1));
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.json().value(QStringLiteral("error")).toString(), GetParam().error);
    // Matters most in the case where the endpoint's own reply quotes the key: the caller gets the
    // backend's message, not the upstream body.
    EXPECT_FALSE(answer.body.contains("speech-key"));
}

// The no_text case is valid JSON with status 200, but without the field that holds the text. The
// timeout case ends through the fixture's 300 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptionUpstreamFailure,
    ::testing::Values(
        UpstreamCase{"busy", FakeChatEndpoint::status(429),
                     QStringLiteral("The speech recognition service is busy (HTTP 429). Please try again shortly.")},
        UpstreamCase{"key_refused", FakeChatEndpoint::status(401, "speech-key is wrong"),
                     QStringLiteral("The speech recognition service refused the backend's key (HTTP 401).")},
        UpstreamCase{"failed", FakeChatEndpoint::status(500),
                     QStringLiteral("The speech recognition service failed (HTTP 500).")},
        UpstreamCase{"redirect_not_followed", FakeChatEndpoint::redirect(307, QUrl(QStringLiteral("http://127.0.0.1:9/"))),
                     QStringLiteral("The speech recognition service failed (HTTP 307).")},
        UpstreamCase{"timeout", silent(), QStringLiteral("The speech recognition service did not answer in time.")},
        UpstreamCase{"no_text", FakeChatEndpoint::status(200, "{}"),
                     QStringLiteral("The speech recognition service sent an answer that could not be read.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LlmTranscriptionTest, OtherMethodsAre405)
{
    serve();
    // Sent without a session, so a 405 and not a 401 shows that the method is checked first.
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/llm/transcribe").arg(port))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
    reply->deleteLater();
}
} // namespace
