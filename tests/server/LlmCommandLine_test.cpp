/*
 * Runs the backend as a child process and checks its options for the language model, web search
 * and speech from the outside. The accepted path mints a token, starts the server, reads the port
 * from its output, calls it through the client and over HTTP, and stops it before searching the
 * log. The refused paths only start it, wait for its exit and compare the exit code and the
 * message. Both rely on one output buffer that grows with each read, so a test that starts several
 * processes must clear it in between.
 */
#include "StandaloneProcessTest.h"

#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Error.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Long and distinctive, so finding it in the output or in an error can only mean that the key
// itself got there.
const QString key = QStringLiteral("sk-live-0123456789abcdef");
const QString userId = QStringLiteral("ada");

// Takes the token by value so that the coroutine keeps its own copy and does not depend on the
// caller's string.
QCoro::Task<QString> fixedToken(QString token)
{
    co_return token;
}
QCoro::Task<void> nothing()
{
    co_return;
}

// The messages travel as a string of JSON inside the arguments, unlike in the body of the
// streaming route, where they are a plain array.
QJsonObject chatArguments(const QString &model, const QString &text)
{
    const QJsonArray messages{QJsonObject{{"role", "user"}, {"content", text}}};
    return {{"model", model}, {"messages", QString::fromUtf8(QJsonDocument(messages).toJson(QJsonDocument::Compact))}};
}

/// folivo-backend as a process of its own, with its language model and its web
/// search on fake endpoints of this test and a session token minted over its
/// data folder; everything it writes to standard output and standard error is
/// kept.
class LlmCommandLine : public StandaloneProcessTest
{
protected:
    void TearDown() override
    {
        client.reset();
        StandaloneProcessTest::TearDown();
    }

    /// Starts the server with the options and the environment; the port it
    /// serves on, or 0 when it ended instead.
    quint16 startServer(const QStringList &options, const QProcessEnvironment &environment)
    {
        // Must come before start(), because a process takes its environment when it is started.
        server.setProcessEnvironment(environment);
        start(QStringList{"--listen", "127.0.0.1:0", "--data", data()} + options);
        // The closing line break matters: output arrives in chunks, and without it a port such as
        // 54321 could be matched as 54 when the read ends there.
        static const QRegularExpression serving(QStringLiteral("Serving .* port (\\d+)\\n"));
        QRegularExpressionMatch match;
        // Searches all output gathered so far, since the line may be split over several reads. It
        // also stops when the process ends, so a refused start does not wait out the 20 seconds.
        waitUntil(
            [&] {
                collectOutput();
                match = serving.match(output);
                return match.hasMatch() || server.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(20));
        // Also 0 when the time ran out without the line being seen.
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    /// Stops the server and returns all it wrote.
    QString stopServer()
    {
        server.terminate();
        server.waitForFinished(20'000);
        // Picks up what the process wrote between the last read and its end.
        collectOutput();
        return output;
    }

    // Each read returns only what is new, so it is appended. Standard output goes before standard
    // error, so the order between the two is not kept.
    void collectOutput()
    {
        output += QString::fromUtf8(server.readAllStandardOutput());
        output += QString::fromUtf8(server.readAllStandardError());
    }

    // The fixture owns the client, and another call replaces it, which ends the life of the
    // reference returned before.
    BackendClient &connect(quint16 port, const QString &token)
    {
        // Both token callbacks give the same fixed token, and the third has nothing to do.
        client = connector.createClient(
            QStringLiteral("ws://127.0.0.1:%1").arg(port),
            CredentialSource{[token] { return fixedToken(token); }, [token] { return fixedToken(token); }, nothing});
        runTask(client->login());
        return *client;
    }

    /// Posts a chat to the streaming route; the status and body of the answer.
    std::pair<int, QByteArray> postChatStream(quint16 port, const QString &token)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/llm/chat-stream").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // Asks for app-model, so the model map applies to this route as well.
        const QJsonObject body{{"model", "app-model"},
                               {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "streamed words"}}}}};
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    /// A model map file with an entry for app-model and a fallback.
    QString modelMapFile()
    {
        const QString file = path(QStringLiteral("models.json"));
        // The file is closed when this object goes out of scope, so the text is on disk before the
        // server is started with the path.
        QFile map(file);
        EXPECT_TRUE(map.open(QIODevice::WriteOnly));
        map.write(R"({"app-model": "file-name", "*": "file-fallback"})");
        return file;
    }

    // Separate endpoints keep separate queues and request lists, so chats and searches can be
    // counted apart.
    FakeChatEndpoint model;
    FakeChatEndpoint search;
    DefaultBackendConnector connector;
    std::unique_ptr<BackendClient> client;
    QNetworkAccessManager network;
    QString output;
};

// An empty environmentKey means that the variable is not set at all.
struct KeySourceCase
{
    const char *name;
    QStringList options;
    QString environmentKey;
};

// GoogleTest finds this by the type's namespace and prints the name in place of the raw contents.
void PrintTo(const KeySourceCase &c, std::ostream *out)
{
    *out << c.name;
}

class LlmKeySources : public LlmCommandLine, public ::testing::WithParamInterface<KeySourceCase>
{
};

TEST_P(LlmKeySources, reachTheEndpointButNeverTheLog)
{
    const QString token = mintToken(userId);
    ASSERT_FALSE(token.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A key set in the shell that runs the tests would otherwise reach the command line case too.
    environment.remove(QStringLiteral("FOLIVO_LLM_KEY"));
    if (!GetParam().environmentKey.isEmpty())
        environment.insert(QStringLiteral("FOLIVO_LLM_KEY"), GetParam().environmentKey);
    // Debug logging writes request and error bodies: the most the server logs.
    const quint16 port = startServer(QStringList{"--llm-url", model.url().toString(), "--llm-model-map", modelMapFile(),
                                                 "--llm-model", "app-model=cli-name", "--search-url",
                                                 search.url().toString() + "/search", "--llm-debug"}
                                         + GetParam().options,
                                     environment);
    ASSERT_NE(port, 0) << output.toStdString();

    // Replies are used in the order they are queued, so these four must match the calls below: two
    // chats, the refused chat, then the stream.
    model.enqueue(FakeChatEndpoint::text("first answer"));
    model.enqueue(FakeChatEndpoint::text("second answer"));
    // A provider that quotes the key back in its refusal.
    model.enqueue(FakeChatEndpoint::status(401, R"({"error":"Incorrect API key provided: )" + key.toUtf8() + "\"}"));
    model.enqueue(FakeChatEndpoint::stream({"stre", "amed"}));
    search.enqueue(
        FakeChatEndpoint::status(200, R"({"results":[{"title":"T","url":"https://u.example","content":"C"}]})"));
    BackendClient &backend = connect(port, token);

    // The model map: the command line's entry wins over the file's, the file's
    // fallback names the rest.
    EXPECT_EQ(runTask(backend.action("llm:chat", chatArguments("app-model", "user words")))
                  .toObject()
                  .value("content")
                  .toString(),
              QStringLiteral("first answer"));
    // other-model has no entry in either map, so the "*" entry should name it. The answer is not
    // looked at here, only the recorded request further down.
    runTask(backend.action("llm:chat", chatArguments("other-model", "more")));
    try {
        runTask(backend.action("llm:chat", chatArguments("app-model", "x")));
        // Without this, an action that wrongly succeeded would skip the handler and pass.
        ADD_FAILURE() << "the refusal did not fail the action";
    } catch (const FolivoError &error) {
        // The caller gets the backend's own sentence, not the provider's text, which quotes the
        // key.
        EXPECT_TRUE(error.message().contains("The language model service refused the backend's key (HTTP 401)."));
        EXPECT_FALSE(error.message().contains(key));
    }
    const auto [status, streamed] = postChatStream(port, token);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(streamed.contains("data: [DONE]"));
    const QJsonObject found =
        runTask(backend.action("llm:webSearch", QJsonObject{{"query", "oslo weather"}})).toObject();
    EXPECT_EQ(found.value("results").toString(), QStringLiteral("1. T\nhttps://u.example\nC"));

    // Fatal, because the loop indexes the list of expected names by request.
    ASSERT_EQ(model.requests().size(), 4);
    // One name for each request in order: the command line's cli-name replaces the file's
    // file-name for app-model, also in the refused chat and the stream, and other-model falls back
    // to file-fallback.
    const QStringList models{"cli-name", "file-fallback", "cli-name", "cli-name"};
    for (qsizetype i = 0; i < model.requests().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.requests()[i].headers.value("authorization"), "Bearer " + key.toUtf8());
        EXPECT_EQ(model.requests()[i].json().value("model").toString(), models[i]);
    }
    ASSERT_EQ(search.requests().size(), 1);
    // Full decoding turns an encoded space back into a plain one before the comparison.
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(search.requests()[0].path))).queryItemValue("q", QUrl::FullyDecoded),
              QStringLiteral("oslo weather"));

    // The server is stopped first, so the log is complete before anything is said to be absent
    // from it.
    const QString log = stopServer();
    // The log did take the bodies, so its silence about the key means something.
    EXPECT_TRUE(log.contains("user words")) << log.toStdString();
    EXPECT_TRUE(log.contains("Incorrect API key provided")) << log.toStdString();
    EXPECT_FALSE(log.contains(key)) << log.toStdString();
}

// The last case gives a different key in each source. The authorization check on the requests then
// passes only when the option wins over the environment.
INSTANTIATE_TEST_SUITE_P(Sources, LlmKeySources,
                         ::testing::Values(KeySourceCase{"commandLine", {"--llm-key", key}, {}},
                                           KeySourceCase{"environment", {}, key},
                                           KeySourceCase{"commandLineOverEnvironment",
                                                         {"--llm-key", key},
                                                         QStringLiteral("sk-other-environment-key")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LlmCommandLine, unusableLanguageModelOptionsAreRefusedWithoutTheKey)
{
    // Messages are matched as parts of the output. The first two cases expect the same one, since
    // a key and a model entry each need an address. In "a=" the ID is present but the name after
    // it is empty.
    const struct
    {
        const char *name;
        QStringList options;
        const char *message;
    } cases[] = {
        {"key without url", {"--llm-key", key}, "--llm-key and the model map need --llm-url"},
        {"model without url", {"--llm-model", "a=b"}, "--llm-key and the model map need --llm-url"},
        {"url not http",
         {"--llm-url", "ftp://models.example", "--llm-key", key},
         "--llm-url needs an http or https address"},
        {"model entry without name",
         {"--llm-url", "http://127.0.0.1:9", "--llm-model", "a=", "--llm-key", key},
         "--llm-model needs ID=NAME"},
        {"unreadable model map",
         {"--llm-url", "http://127.0.0.1:9", "--llm-model-map", path("missing.json"), "--llm-key", key},
         "--llm-model-map: cannot read"},
        {"search url not http", {"--search-url", "search.example"}, "--search-url needs an http or https address"},
        {"key twice", {"--llm-key", key, "--llm-key", key}, "--llm-key is given twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the message of an earlier case could satisfy a later one, as with the
        // first two.
        output.clear();
        start(QStringList{"--listen", "127.0.0.1:0", "--data", data()} + c.options);
        // start() is used directly because no port is expected. A server that accepted the options
        // would keep running, and this wait would then fail the test.
        ASSERT_TRUE(server.waitForFinished(20'000));
        collectOutput();
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.message))) << output.toStdString();
        // Holds even when the option being refused is the key itself, as in "key twice".
        EXPECT_FALSE(output.contains(key)) << output.toStdString();
    }
}

} // namespace

TEST_F(LlmCommandLine, unusableSpeechOptionsAreRefused)
{
    // The empty model comes with an address, so only its value can be at fault. The repeated model
    // has no address at all, yet the repetition is what must be reported.
    const struct
    {
        const char *name;
        QStringList options;
        const char *message;
    } cases[] = {
        {"speech model without any url", {"--stt-model", "whisper"}, "--stt-model needs --stt-url or --llm-url"},
        {"speech model empty", {"--llm-url", "http://127.0.0.1:9", "--stt-model", ""}, "--stt-model needs a value"},
        {"speech url not http", {"--stt-url", "speech.example", "--stt-model", "whisper"},
         "--stt-url needs an http or https address"},
        {"speech model twice", {"--stt-model", "a", "--stt-model", "b"}, "--stt-model is given twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        output.clear();
        start(QStringList{"--listen", "127.0.0.1:0", "--data", data()} + c.options);
        ASSERT_TRUE(server.waitForFinished(20'000));
        collectOutput();
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.message))) << output.toStdString();
    }
}
