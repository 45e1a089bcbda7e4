/*
 * Runs the application's language-model features through an embedded backend, with a fake endpoint
 * in place of the model. A test queues replies at the endpoint, calls a client taken from the
 * application state, and checks both what the caller gets and what the backend sent on. Replies
 * must be queued before the call that uses them. The endpoint keeps its requests for the whole
 * test, so loops note the count before each call. A derived fixture repeats the setup with a daily
 * allowance of one.
 */
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/llm/CompletionService.h"
#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "app/state/NLSearchService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

const QString userId = QStringLiteral("user_llm");
// The backend presents this key to the endpoint. Tests look for it in the authorization header and
// make sure that it stays out of error messages.
const QString backendKey = QStringLiteral("sk-backend-key");
const QString endpointModel = QStringLiteral("endpoint-model");
const QJsonArray greeting{QJsonObject{{"role", "user"}, {"content", "Weather in Oslo?"}}};

// The arguments are JSON text inside a string, not a nested object, so the caller passes them
// already encoded.
QJsonObject toolCall(const QString &id, const QString &name, const QString &arguments)
{
    return {{"id", id}, {"type", "function"}, {"function", QJsonObject{{"name", name}, {"arguments", arguments}}}};
}

/// The message of the failure the task ends with; none when it succeeds.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    // Only a FolivoError is turned into text; any other exception leaves the function and fails
    // the test.
    try {
        runTask(std::move(task));
    } catch (const FolivoError &error) {
        return error.message();
    }
    return std::nullopt;
}

/// The application's state and its language-model clients over an embedded
/// backend whose language model is the fake endpoint, signed in as one user.
/// The backend is also served on a local port for the streaming route.
class LlmEndToEndTest : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.apiKey = backendKey;
        // The star entry maps whatever model name the client asks for to this one, which is why
        // the requests below carry endpoint-model.
        settings.modelMap = {{QStringLiteral("*"), endpointModel}};
        // The short limit lets the case without an answer end quickly. It applies to each request
        // here, so a queued reply must not take longer than 300 ms.
        settings.timeout = std::chrono::milliseconds(300);
        // The call is virtual and SetUp runs after construction, so a derived fixture's limits
        // take effect. From the constructor, the base version would be called.
        settings.dailyLimits = dailyLimits();
        // Short debounce times keep the tests from waiting long for a completion or an upload.
        startState(userId, settings,
                   AppStateOptions{.uploadDebounce = std::chrono::milliseconds(10),
                                   .completionDebounce = std::chrono::milliseconds(1)});
        // The server is there only after startState. Port 0 takes any free port, and the streaming
        // route has to be told which one it became.
        const quint16 port = server->listen(QHostAddress::LocalHost, 0);
        groq().setSiteUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    }

    // Lets a derived fixture choose the limits before the backend starts; here the defaults apply.
    virtual QHash<QString, int> dailyLimits() const { return LlmSettings::defaultDailyLimits(); }

    // The index must be below the number of requests received so far, as at() does not allow for a
    // missing one.
    QJsonObject sent(qsizetype index) const { return endpoint.requests().at(index).json(); }
    /// The messages of a request to the endpoint, as the backend built them.
    QJsonArray sentMessages(qsizetype index) const { return sent(index).value(QLatin1String("messages")).toArray(); }

    // Returns the complete text and, when a list is given, also records each text handed on. The
    // list is used only while the task runs, which ends before this returns.
    QString streamChat(QStringList *chunks = nullptr)
    {
        return runTask(groq().streamChat(greeting, std::nullopt, [chunks](const QString &text) {
            if (chunks)
                chunks->append(text);
        }));
    }

};

TEST_F(LlmEndToEndTest, chatReachesTheEndpointAndReturnsTheAssistantMessage)
{
    const QJsonArray tools{QJsonObject{{"type", "function"},
                                       {"function", QJsonObject{{"name", "weather"},
                                                                {"description", "Current weather"},
                                                                {"parameters", QJsonObject{{"type", "object"}}}}}}};
    const QJsonObject call = toolCall("call_1", "weather", R"({"city": "Oslo"})");
    // One case is a plain answer, the other a tool call. The endpoint sends the tool call with a
    // null content, and the expected message has no content key at all, so the null is dropped on
    // the way.
    const struct
    {
        const char *name;
        FakeChatEndpoint::Reply reply;
        std::optional<QJsonArray> tools;
        QJsonObject message;
    } cases[] = {
        {"text", FakeChatEndpoint::text("Mild."), std::nullopt,
         QJsonObject{{"role", "assistant"}, {"content", "Mild."}}},
        {"tool call",
         FakeChatEndpoint::message(
             {{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}},
             QStringLiteral("tool_calls")),
         tools, QJsonObject{{"role", "assistant"}, {"tool_calls", QJsonArray{call}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests of earlier cases are still in the list, so this case's request sits at the
        // count taken before the call.
        const qsizetype index = endpoint.requests().size();
        endpoint.enqueue(c.reply);
        EXPECT_EQ(runTask(groq().chat(greeting, c.tools)), c.message);
        ASSERT_EQ(endpoint.requests().size(), index + 1);
        const FakeChatEndpoint::Request &request = endpoint.requests().at(index);
        // The client never handles this key; the backend adds it when it calls the endpoint.
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + backendKey.toUtf8());
        const QJsonObject body = request.json();
        EXPECT_EQ(body.value(QLatin1String("model")).toString(), endpointModel);
        EXPECT_EQ(body.value(QLatin1String("messages")).toArray(), greeting);
        // A missing key reads as an empty array, so this line accepts both an absent and an empty
        // tools list. The next line is stricter: tool_choice may be present only when tools were
        // given.
        EXPECT_EQ(body.value(QLatin1String("tools")).toArray(), c.tools.value_or(QJsonArray()));
        EXPECT_EQ(body.contains(QLatin1String("tool_choice")), c.tools.has_value());
    }
}

TEST_F(LlmEndToEndTest, streamedChatHandsOnEachPieceThroughTheRoute)
{
    // The pieces "Hel" and "lo" cross the backend's own route here, and the caller still gets the
    // growing text "Hel", then "Hello".
    endpoint.enqueue(FakeChatEndpoint::stream({"Hel", "lo"}));
    QStringList chunks;
    EXPECT_EQ(streamChat(&chunks), QStringLiteral("Hello"));
    EXPECT_EQ(chunks, (QStringList{"Hel", "Hello"}));
    const QJsonObject body = sent(0);
    // The backend must itself ask the endpoint for a stream; otherwise there would be no pieces to
    // pass on.
    EXPECT_TRUE(body.value(QLatin1String("stream")).toBool());
    EXPECT_EQ(body.value(QLatin1String("model")).toString(), endpointModel);
    EXPECT_EQ(body.value(QLatin1String("messages")).toArray(), greeting);
}

TEST_F(LlmEndToEndTest, aTypedSentenceGetsItsContinuationAsGhostText)
{
    endpoint.enqueue(FakeChatEndpoint::text("over the lazy dog."));
    CompletionService &completion = *this->completion();
    // This only starts the debounce; the suggestion comes later, so the test has to wait for it
    // before reading it.
    completion.textDidChange(QStringLiteral("The quick brown fox jumps "), std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return completion.currentSuggestion().has_value(); }));
    EXPECT_EQ(*completion.currentSuggestion(), QStringLiteral("over the lazy dog."));
    const QJsonArray messages = sentMessages(0);
    // The typed text must reach the model with its trailing space, which tells it that the last
    // word is finished.
    EXPECT_TRUE(
        messages.last()[QLatin1String("content")].toString().contains(QLatin1String("The quick brown fox jumps ")));
    EXPECT_EQ(sent(0).value(QLatin1String("max_tokens")).toInt(), 48);
}

TEST_F(LlmEndToEndTest, classifyReadsTheJsonAnswerAlsoWhenJsonModeIsRefused)
{
    // A function rather than a value, so that each case queues a reply of its own.
    const auto answer = [] { return FakeChatEndpoint::text(R"({"type":"document_query","confidence":0.75})"); };
    const struct
    {
        const char *name;
        QList<FakeChatEndpoint::Reply> replies;
    } cases[] = {
        {"json mode taken", {answer()}},
        {"json mode refused", {FakeChatEndpoint::status(400, "{}"), answer()}},
        {"json mode unprocessable", {FakeChatEndpoint::status(422, "{}"), answer()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype first = endpoint.requests().size();
        for (const FakeChatEndpoint::Reply &reply : c.replies)
            endpoint.enqueue(reply);
        const GroqService::Classification classification =
            runTask(groq().classifyQuery(QStringLiteral("Where are my notes?")));
        EXPECT_EQ(classification.type, QStringLiteral("document_query"));
        EXPECT_EQ(classification.confidence, 0.75);
        // The count is exact: one request when JSON mode is taken, two when it is refused, with no
        // further tries.
        ASSERT_EQ(endpoint.requests().size(), first + c.replies.size());
        EXPECT_EQ(
            sent(first).value(QLatin1String("response_format")).toObject().value(QLatin1String("type")).toString(),
            QStringLiteral("json_object"));
        if (c.replies.size() > 1) {
            // The last request is the second try and must leave out the format that was just
            // refused.
            EXPECT_FALSE(sent(endpoint.requests().size() - 1).contains(QLatin1String("response_format")));
        }
    }
}

TEST_F(LlmEndToEndTest, endpointFailuresReachTheCallerAsClearErrors)
{
    // Each way the endpoint can fail has its own text. The case without an answer depends on the
    // 300 ms limit from SetUp, and the cut answer breaks off inside its JSON.
    const struct
    {
        const char *name;
        FakeChatEndpoint::Reply reply;
        QString message;
    } cases[] = {
        {"server error", FakeChatEndpoint::status(500, R"({"error":"boom"})"),
         "The language model service failed (HTTP 500)."},
        {"busy", FakeChatEndpoint::status(429, "{}"),
         "The language model service is busy (HTTP 429). Please try again "
         "shortly."},
        {"wrong key", FakeChatEndpoint::status(401, "{}"),
         "The language model service refused the backend's key (HTTP 401)."},
        {"cut answer", FakeChatEndpoint::Reply{200, "application/json", {"{\"choi"}, 0, true},
         "The language model service cannot be reached: "},
        {"no answer", FakeChatEndpoint::Reply{200, "application/json", {}, 0, false, true},
         "The language model service did not answer in time."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        endpoint.enqueue(c.reply);
        const std::optional<QString> failure = failureOf(groq().chat(greeting));
        ASSERT_TRUE(failure.has_value());
        // Only a part is compared, because the text for an unreachable service goes on with a
        // detail after the colon.
        EXPECT_TRUE(failure->contains(c.message)) << failure->toStdString();
        EXPECT_FALSE(failure->contains(backendKey));
    }
}

TEST_F(LlmEndToEndTest, aStreamThatFailsBeforeItsFirstPieceIsAClearError)
{
    // Until a first piece has arrived, the route can still answer with an error status, so all
    // three cases end in 502. A stream cut inside its first event belongs here too: bytes came,
    // but no complete event.
    const struct
    {
        const char *name;
        FakeChatEndpoint::Reply reply;
    } cases[] = {
        {"server error", FakeChatEndpoint::status(500, "{}")},
        {"cut inside the first event", FakeChatEndpoint::Reply{200, "text/event-stream", {"data: {\"choi"}}},
        {"cut before any event", FakeChatEndpoint::stream({}, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        endpoint.enqueue(c.reply);
        try {
            streamChat();
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "the stream did not fail";
        } catch (const GroqError &error) {
            EXPECT_EQ(error.kind(), GroqError::Kind::apiError);
            EXPECT_EQ(error.message(), QStringLiteral("Stream request failed with status 502"));
        }
    }
}

TEST_F(LlmEndToEndTest, aStreamCutAfterItsFirstPieceFailsAndKeepsWhatArrived)
{
    // The route ends such a stream with an error event instead of "[DONE]": the
    // call fails, and the pieces delivered before the cut stay with the caller.
    endpoint.enqueue(FakeChatEndpoint::stream({"Hel"}, false));
    QStringList chunks;
    try {
        streamChat(&chunks);
        ADD_FAILURE() << "the cut stream passed for a whole answer";
    } catch (const GroqError &error) {
        EXPECT_EQ(error.kind(), GroqError::Kind::apiError);
        EXPECT_FALSE(error.message().isEmpty());
    }
    // The list is read after the failure, which shows that the piece was handed on before the call
    // threw.
    EXPECT_EQ(chunks, QStringList{"Hel"});
}

TEST_F(LlmEndToEndTest, naturalLanguageSearchFindsTheListedDocumentsTheModelPicks)
{
    setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
    Document *trip = createDocument(QStringLiteral("Trip notes"), QStringLiteral("Packing list"));
    Document *soup = createDocument(QStringLiteral("Recipes"), QStringLiteral("Pea soup"));
    ASSERT_TRUE(trip && soup);
    const QString tripId = Uuid::text(trip->id());
    // Only the first pick may survive. Its id is in lower case while the listing shows upper case,
    // so ids are matched by value and not by spelling. The second is a valid id of no listed
    // document, and the third is no id at all.
    const QJsonArray picks{
        QJsonObject{{"documentId", tripId.toLower()}, {"reason", "Has the packing list"}, {"confidence", 0.9}},
        QJsonObject{{"documentId", Uuid::text(Uuid::random())}, {"reason", "Not in the listing"}, {"confidence", 0.8}},
        QJsonObject{{"documentId", "doc-1"}, {"reason", "No id"}, {"confidence", 0.7}}};
    endpoint.enqueue(FakeChatEndpoint::text(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"results", picks}}).toJson(QJsonDocument::Compact))));
    NLSearchService &search = *nlSearchService();

    const QList<NLSearchService::AgenticSearchResult> results =
        runTask(search.agenticSearch(QStringLiteral("Where is my packing list?"), documents()));

    EXPECT_EQ(results, (QList<NLSearchService::AgenticSearchResult>{{trip->id(), "Has the packing list", 0.9}}));
    // The search also keeps its outcome as state, so the stored results must equal the returned
    // ones.
    EXPECT_EQ(search.lastResults(), results);
    EXPECT_EQ(search.searchState().kind(), NLSearchService::SearchState::Kind::complete);
    const QJsonObject body = sent(0);
    EXPECT_EQ(body.value(QLatin1String("response_format")).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("json_object"));
    const QJsonArray messages = sentMessages(0);
    // The first message carries the listing of the documents and the last one the question. Both
    // documents are listed, also the one the model did not pick.
    const QString listing = messages.first()[QLatin1String("content")].toString();
    EXPECT_TRUE(listing.contains(QStringLiteral("ID: ") + tripId.toUpper()));
    EXPECT_TRUE(listing.contains(QStringLiteral("Title: Recipes")));
    EXPECT_EQ(messages.last()[QLatin1String("content")].toString(), QStringLiteral("Where is my packing list?"));
}

/// A backend that allows one request of each kind a day.
class LlmQuotaTest : public LlmEndToEndTest
{
protected:
    // Read while the base SetUp starts the backend. There is no separate entry for streaming,
    // which counts as chat.
    QHash<QString, int> dailyLimits() const override
    {
        return {{QStringLiteral("chat"), 1}, {QStringLiteral("documentSearch"), 1}};
    }

    /// Fails the test unless the task ends with the used-up quota.
    template <typename T>
    void expectRateLimited(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "the request was not refused";
        } catch (const GroqError &error) {
            EXPECT_EQ(error.kind(), GroqError::Kind::rateLimited);
            ASSERT_TRUE(error.rateLimitInfo().has_value());
            EXPECT_EQ(error.rateLimitInfo()->remaining, 0);
            // Only the start is compared, since the rest depends on how long it is until the
            // reset.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Daily limit reached. Resets ")));
        }
    }
};

TEST_F(LlmQuotaTest, aUsedUpDailyLimitIsTheClientsRateLimitErrorOnEveryPath)
{
    endpoint.enqueue(FakeChatEndpoint::text("first"));
    // This succeeds and uses up the only chat request of the day.
    runTask(groq().chat(greeting));

    // The action and the streaming route share the chat allowance.
    expectRateLimited(groq().chat(greeting));
    // An empty handler is enough, as the refusal comes before any piece.
    expectRateLimited(groq().streamChat(greeting, std::nullopt, GroqService::ChunkHandler()));
    // The count is still 1: the backend refuses by itself and never asks the endpoint, so no reply
    // had to be queued for the refused calls.
    EXPECT_EQ(endpoint.requests().size(), 1);

    // A search over the limit shows the refusal as its state.
    NLSearchService &search = *nlSearchService();
    endpoint.enqueue(FakeChatEndpoint::text(R"({"results":[]})"));
    // Searches have an allowance of their own, so this one passes although chat is used up. An
    // empty result list is a valid answer and still counts against the limit.
    runTask(search.agenticSearch(QStringLiteral("notes"), {}));
    expectRateLimited(search.agenticSearch(QStringLiteral("notes"), {}));
    EXPECT_EQ(search.searchState().kind(), NLSearchService::SearchState::Kind::error);
    EXPECT_TRUE(search.searchState().text().startsWith(QStringLiteral("Daily limit reached. Resets ")));
    EXPECT_TRUE(search.lastResults().isEmpty());
    // One chat and one search got through; the three refused calls left no request.
    EXPECT_EQ(endpoint.requests().size(), 2);
}

} // namespace
