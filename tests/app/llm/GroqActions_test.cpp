/*
 * Checks which backend actions the language-model service calls, with which JSON arguments, and
 * what it makes of the replies and failures. A test sets the fake backend's answer for an action
 * name, runs the service call to its end and then looks at the recorded call or the result. Where
 * the arguments are compared as a whole object, an unexpected extra key fails just as a missing
 * one does. The adapter tests at the end go through the same service, or check rules that need no
 * backend.
 */
#include "app/backend/support/FakeBackend.h"
#include "app/backend/support/ServiceFixture.h"

#include "app/llm/GroqError.h"
#include "app/llm/GroqLLMAdapter.h"
#include "app/llm/GroqService.h"
#include "platform/UserDefaults.h"
#include "platform/backend/BackendClientError.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {
const QJsonArray oneMessage{QJsonObject{{"role", "user"}, {"content", "Hi"}}};
} // namespace

class GroqActionsTest : public ServiceFixture {
protected:
  // The base class, which provides `service`, is built before this constructor body runs, so there
  // is already a service to hand over.
  GroqActionsTest() { gateway.setConvexService(service.get()); }

  QJsonObject onlyArgs() const {
    // A call recorded without arguments reads as an empty object, so comparisons need no separate
    // case for it.
    return onlyCall().args.value_or(QJsonObject());
  }

  GroqService gateway;
};

// Messages and tools travel as strings of compact JSON, not as nested values. QJsonObject keeps
// its keys sorted, which is why "content" comes before "role" in the expected text. A missing tool
// list leaves the key out, while an empty one is sent as "[]".
TEST_F(GroqActionsTest, chatSendsTheMessagesModelAndToolsAsJsonText) {
  const struct {
    const char *name;
    std::optional<QJsonArray> tools;
    std::optional<QString> model;
    QJsonObject args;
  } cases[] = {
      {"defaults",
       std::nullopt,
       std::nullopt,
       {{"messages", R"([{"content":"Hi","role":"user"}])"},
        {"model", "moonshotai/kimi-k2-instruct-0905"}}},
      {"empty tool list",
       QJsonArray{},
       "openai/gpt-oss-20b",
       {{"messages", R"([{"content":"Hi","role":"user"}])"},
        {"model", "openai/gpt-oss-20b"},
        {"tools", "[]"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Calls add up in the backend, and `onlyCall` is about the call of this case alone.
    backend->calls.clear();
    backend->answer("llm:chat", QJsonObject{{"content", "Hello"}});
    runTask(gateway.chat(oneMessage, c.tools, c.model));
    EXPECT_EQ(onlyCall().name, "llm:chat");
    EXPECT_EQ(onlyArgs(), c.args);
  }
}

// The reply gains the assistant role and loses null fields. Empty values are kept: an empty string
// or an empty tool list is passed on, not treated as missing.
TEST_F(GroqActionsTest, chatRepliesBecomeAssistantMessages) {
  // The arguments here are not valid JSON, and they must still come through as the same string, so
  // the service cannot parse them on the way.
  const QJsonObject call1{
      {"id", "c1"},
      {"type", "function"},
      {"function", QJsonObject{{"name", "a"}, {"arguments", "{not json"}}}};
  const QJsonObject call2{
      {"id", "c2"},
      {"type", "function"},
      {"function", QJsonObject{{"name", "b"}, {"arguments", "{}"}}}};
  const struct {
    const char *name;
    QJsonObject reply;
    QJsonObject message;
  } cases[] = {
      {"both null",
       {{"content", QJsonValue::Null}, {"tool_calls", QJsonValue::Null}},
       {{"role", "assistant"}}},
      {"empty content",
       {{"content", ""}},
       {{"role", "assistant"}, {"content", ""}}},
      {"empty tool list",
       {{"tool_calls", QJsonArray{}}},
       {{"role", "assistant"}, {"tool_calls", QJsonArray{}}}},
      {"two tool calls in order",
       {{"tool_calls", QJsonArray{call1, call2}}},
       {{"role", "assistant"}, {"tool_calls", QJsonArray{call1, call2}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    backend->answer("llm:chat", c.reply);
    EXPECT_EQ(runTask(gateway.chat(oneMessage)), c.message);
  }
}

TEST_F(GroqActionsTest, completionAndInlineEditLeaveOutEmptyOptionalArguments) {
  // Longer than the limit on the text after the cursor: of these 500 characters, 200 are expected
  // in the request.
  const QString longAfter = QString(500, u'x');
  const struct {
    const char *name;
    // Each case holds its own call, so that one loop can run two different methods against the
    // fixture's gateway.
    std::function<QCoro::Task<QString>(GroqService &)> run;
    QJsonObject args;
  } cases[] = {
      {"completion with all",
       [&](GroqService &g) {
         return g.generateCompletion("before", longAfter,
                                     QStringLiteral("ctx"));
       },
       {{"textBefore", "before"},
        {"textAfter", QString(200, u'x')},
        {"userContext", "ctx"},
        {"model", "llama-3.1-8b-instant"}}},
      {"completion with empty texts",
       [](GroqService &g) {
         // `QString()` gives an optional that holds an empty string, not an absent value. The keys
         // are left out because the texts are empty, and the inline edit treats its context the
         // same way.
         return g.generateCompletion("before", QString(), QString());
       },
       {{"textBefore", "before"}, {"model", "llama-3.1-8b-instant"}}},
      {"inline edit without context",
       [](GroqService &g) {
         return g.inlineEdit("text", "shorter", QString());
       },
       {{"text", "text"},
        {"instruction", "shorter"},
        {"model", "llama-3.1-8b-instant"}}},
      {"inline edit with context",
       [](GroqService &g) {
         return g.inlineEdit("text", "shorter", QStringLiteral("doc"));
       },
       {{"text", "text"},
        {"instruction", "shorter"},
        {"documentContext", "doc"},
        {"model", "llama-3.1-8b-instant"}}},
  };
  // One answer per action serves every case, and the reply text must come back unchanged from both
  // methods.
  backend->answer("llm:completion", "done");
  backend->answer("llm:inlineEdit", "done");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    backend->calls.clear();
    EXPECT_EQ(runTask(c.run(gateway)), "done");
    EXPECT_EQ(onlyArgs(), c.args);
  }
}

TEST_F(GroqActionsTest,
       everyOperationFailsNotConfiguredWithoutABackendServiceAndSendsNothing) {
  // This service never gets `setConvexService`, unlike the fixture's gateway, so each operation
  // has to fail with the same message.
  GroqService unconfigured;
  EXPECT_EQ(failureOf(unconfigured.chat(oneMessage)),
            "Groq service not configured. Please try again.");
  EXPECT_EQ(failureOf(unconfigured.generateCompletion("b", {}, {})),
            "Groq service not configured. Please try again.");
  EXPECT_EQ(failureOf(unconfigured.inlineEdit("t", "i", {})),
            "Groq service not configured. Please try again.");
  EXPECT_EQ(failureOf(unconfigured.classifyQuery("q")),
            "Groq service not configured. Please try again.");
  EXPECT_EQ(failureOf(unconfigured.streamChat(oneMessage, {}, {})),
            "Groq service not configured. Please try again.");
  EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_F(GroqActionsTest, aQuotaRefusalOfAnyActionBecomesRateLimited) {
  // The refusal is an error text: the code, a space, then a JSON object with the reset time in
  // milliseconds since the epoch. The reset is set 7,200,000 ms after the fixture clock's present
  // time, which is 2 hours. The user sees a message built from that time, and the "m" from the
  // backend does not appear in it.
  const QString refusal =
      R"(RATE_LIMITED {"code":"RATE_LIMITED","message":"m","resetsAt":)" +
      QString::number(clock.now().toMSecsSinceEpoch() + 7'200'000) +
      R"(,"remaining":0})";
  backend->fail("llm:completion",
                std::make_exception_ptr(BackendClientError(refusal)));
  EXPECT_EQ(failureOf(gateway.generateCompletion("b", {}, {})),
            "Daily limit reached. Resets in 2 hours.");
}

TEST_F(GroqActionsTest,
       theAdapterChatsWithTheDefaultModelAndMapsClassifications) {
  // The settings live in a temporary folder, so the tests neither read nor change the user's own.
  // The folder is declared first and so outlasts the settings object that uses a file in it.
  QTemporaryDir folder;
  const UserDefaults defaults(folder.filePath("settings.ini"));
  GroqLLMAdapter adapter(gateway, defaults);
  backend->answer("llm:chat", QJsonObject{{"content", "Hello"}});
  EXPECT_EQ(runTask(adapter.chat(oneMessage, std::nullopt)),
            (QJsonObject{{"role", "assistant"}, {"content", "Hello"}}));
  EXPECT_EQ(onlyArgs().value("model"), "moonshotai/kimi-k2-instruct-0905");

  // The type name is mapped to the enum and the confidence is passed on as it is.
  backend->answer("llm:classify",
                  QJsonObject{{"type", "simple_action"}, {"confidence", 0.9}});
  EXPECT_EQ(runTask(adapter.classifyQuery("open notes")),
            (QueryClassification{QueryType::simpleAction, 0.9}));

  // The match is exact and case-sensitive. Anything else, including an empty text or an unknown
  // type, falls back to conversational instead of failing.
  const struct {
    QString text;
    QueryType type;
  } cases[] = {{"simple_action", QueryType::simpleAction},
               {"document_query", QueryType::documentQuery},
               {"Simple_Action", QueryType::conversational},
               {"", QueryType::conversational},
               {"search", QueryType::conversational}};
  for (const auto &c : cases)
    EXPECT_EQ(GroqLLMAdapter::queryTypeFor(c.text), c.type)
        << c.text.toStdString();
}

TEST(GroqLLMAdapterTest,
     isAvailableWithoutASignedInUserAndSupportsVisionThroughTheVisionModel) {
  // No backend service is set, so availability cannot depend on one; only an actual call would
  // fail.
  GroqService unconfigured;
  QTemporaryDir folder;
  const UserDefaults defaults(folder.filePath("settings.ini"));
  const GroqLLMAdapter adapter(unconfigured, defaults);
  EXPECT_TRUE(adapter.isAvailable());
  // Pictures go to the vision model, not to the default chat model, which takes none.
  EXPECT_TRUE(adapter.supportsVision());
  EXPECT_TRUE(GroqService::modelSupportsVision(GroqService::visionModel));
  EXPECT_FALSE(GroqService::modelSupportsVision(GroqService::defaultChatModel));
  // The name is spelled out here, so this check does not move with the `visionModel` constant.
  EXPECT_TRUE(GroqService::modelSupportsVision(
      "meta-llama/llama-4-scout-17b-16e-instruct"));
}
