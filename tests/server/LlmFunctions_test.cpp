/*
 * Runs the llm: actions of the core against a fake HTTP endpoint and checks both ends: the value
 * or error the caller gets, and the requests that went upstream. A test queues replies, calls an
 * action as a named user and then reads the recorded requests; replies are handed out in queue
 * order, so they must be queued before the call that needs them. The gateway belongs to the core,
 * and a test changes settings by replacing it or turns the feature off by deleting it.
 * Parameterised suites run one test body over tables of upstream failures, redirects and model
 * ids.
 */
#include "ModuleFunctionsFixture.h"
#include "llm-client/LlmLog.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "server/LlmGateway.h"

#include <QUrlQuery>

namespace {

// The log test searches for this value, and the 401 body it queues repeats it as literal text, so
// the two must be changed together or that check loses its point.
const QString secretKey = QStringLiteral("sk-never-in-a-log");

/// The module functions against the fake chat-completions endpoint, which also
/// serves the web search.
class LlmFunctionsTest : public ModuleFunctionsTest {
protected:
  // The base set-up comes first because configure() works on the core it provides. The empty map
  // keeps the default daily limits.
  void SetUp() override {
    ModuleFunctionsTest::SetUp();
    configure({});
  }

  /// Gives the core a gateway to the fake endpoint with these daily limits (the
  /// defaults when empty).
  void configure(QHash<QString, int> limits) {
    configureWith([&](LlmSettings &settings) {
      // An empty map means the defaults, not "no limits". A map with entries replaces the whole
      // table, so an action it leaves out has no entry at all.
      if (!limits.isEmpty())
        settings.dailyLimits = limits;
    });
  }

  /// Gives the core a gateway to the fake endpoint with the test's settings,
  /// changed by adjust.
  void configureWith(const std::function<void(LlmSettings &)> &adjust) {
    // The old gateway goes before the new one is made, so the core does not have two at once.
    // Deleting a null pointer does nothing, so this also works when there is none yet.
    delete LlmGateway::of(*core);
    LlmSettings settings;
    settings.url = endpoint.url();
    settings.apiKey = secretKey;
    // A path that starts with a slash replaces the endpoint's whole path but keeps host and port.
    // Search and chat thus share one server, one reply queue and one list of requests.
    settings.searchUrl =
        endpoint.url().resolved(QUrl(QStringLiteral("/search")));
    // The upstream name differs from the id, so a test can tell a mapped model from one that was
    // passed through.
    settings.modelMap = {{QStringLiteral("llama-3.1-8b-instant"),
                          QStringLiteral("local-small")}};
    // Short, because the case with a silent endpoint has to wait for it to run out.
    settings.timeout = std::chrono::milliseconds(300);
    // Runs after the values above are set, so it can overwrite them, and before the gateway is
    // built, so its changes count.
    adjust(settings);
    // No pointer is kept here: LlmGateway::of(*core) finds the gateway again when it is to be
    // replaced or removed.
    new LlmGateway(settings, *core);
  }

  // Runs the action to its end, so the endpoint's requests can be read right after it returns. The
  // user matters where limits are counted, since those are kept for each user.
  QJsonValue act(const QString &name, const QJsonObject &args,
                 const QString &user = QStringLiteral("ada")) {
    return runTask(
        core->call(identityOf(user), FunctionKind::action, name, args));
  }

  // Goes through act(), so an expected failure takes the same path as a success and is compared by
  // its message.
  QString actionError(const QString &name, const QJsonObject &args,
                      const QString &user = QStringLiteral("ada")) {
    return errorOf([&] { act(name, args, user); });
  }

  // The messages are a JSON text, not an array, because that is how the action takes them. The
  // model id is not in the map set by configureWith(), so it should go upstream unchanged.
  static QJsonObject chatArgs() {
    return {{QStringLiteral("messages"),
             QStringLiteral(R"([{"role":"user","content":"hi"}])")},
            {QStringLiteral("model"),
             QStringLiteral("moonshotai/kimi-k2-instruct-0905")}};
  }

  // googletest builds a new fixture object for each test, so the queue and the request list start
  // empty and the request counts below are exact.
  FakeChatEndpoint endpoint;
};

TEST_F(LlmFunctionsTest,
       chatAnswersTheAssistantMessageWithToolCallsAsTheModelWroteThem) {
  // The arguments are broken JSON on purpose: they must come back as the same text, which fails if
  // anything on the way parses and rewrites them.
  const QJsonObject call{
      {QStringLiteral("id"), QStringLiteral("c1")},
      {QStringLiteral("type"), QStringLiteral("function")},
      {QStringLiteral("function"),
       QJsonObject{
           {QStringLiteral("name"), QStringLiteral("f")},
           {QStringLiteral("arguments"), QStringLiteral("{not json")}}}};
  endpoint.enqueue(FakeChatEndpoint::message(
      {{QStringLiteral("role"), QStringLiteral("assistant")},
       {QStringLiteral("content"), QJsonValue::Null},
       {QStringLiteral("tool_calls"), QJsonArray{call}}}));
  QJsonObject args = chatArgs();
  // Like the messages, the tools are passed as a JSON text.
  args.insert(
      QStringLiteral("tools"),
      QStringLiteral(R"([{"type":"function","function":{"name":"f"}}])"));
  const QJsonObject answer = act(QStringLiteral("llm:chat"), args).toObject();
  // The null content of the reply is left out of the answer; only the tool calls remain.
  EXPECT_EQ(answer,
            (QJsonObject{{QStringLiteral("tool_calls"), QJsonArray{call}}}));
  const QJsonObject sent = endpoint.requests().at(0).json();
  EXPECT_EQ(sent.value(QLatin1String("model")),
            QStringLiteral("moonshotai/kimi-k2-instruct-0905"));
  // The caller gave no tool choice, so the backend adds this one itself when there are tools.
  EXPECT_EQ(sent.value(QLatin1String("tool_choice")), QStringLiteral("auto"));
  EXPECT_EQ(sent.value(QLatin1String("messages"))
                .toArray()
                .at(0)
                .toObject()
                .value(QLatin1String("content")),
            QStringLiteral("hi"));
}

// Covers two kinds of empty. An empty tool list must leave the field out of the request, while an
// empty string is real content and stays in the answer, unlike the null in the test above.
TEST_F(LlmFunctionsTest,
       chatWithAnEmptyToolListSendsNoToolsAndKeepsAnEmptyContent) {
  endpoint.enqueue(FakeChatEndpoint::text(QString()));
  QJsonObject args = chatArgs();
  args.insert(QStringLiteral("tools"), QStringLiteral("[]"));
  EXPECT_EQ(act(QStringLiteral("llm:chat"), args).toObject(),
            (QJsonObject{{QStringLiteral("content"), QString()}}));
  EXPECT_FALSE(
      endpoint.requests().at(0).json().contains(QLatin1String("tools")));
}

TEST_F(LlmFunctionsTest,
       theShortRequestsAnswerTheModelsTextThroughTheMappedModel) {
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Edited.")));
  // The leading space has to survive, since the caller adds a completion straight after the text
  // before it; trimming would join two words.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(" next words")));
  EXPECT_EQ(
      act(QStringLiteral("llm:inlineEdit"),
          {{QStringLiteral("text"), QStringLiteral("edit me")},
           {QStringLiteral("instruction"), QStringLiteral("shorter")},
           {QStringLiteral("model"), QStringLiteral("llama-3.1-8b-instant")}}),
      QJsonValue(QStringLiteral("Edited.")));
  EXPECT_EQ(
      act(QStringLiteral("llm:completion"),
          {{QStringLiteral("textBefore"), QStringLiteral("Once upon ")},
           {QStringLiteral("model"), QStringLiteral("llama-3.1-8b-instant")}}),
      QJsonValue(QStringLiteral(" next words")));
  // Both calls asked for "llama-3.1-8b-instant", so the name found here shows that each of them
  // went through the model map.
  for (const auto &request : endpoint.requests())
    EXPECT_EQ(request.json().value(QLatin1String("model")),
              QStringLiteral("local-small"));
}

TEST_F(LlmFunctionsTest,
       classifyAsksAgainWithoutJsonModeOnlyWhenTheEndpointRefusesIt) {
  // The 400 stands for an endpoint that does not know JSON mode; it uses up the first request and
  // leads to the second.
  endpoint.enqueue(FakeChatEndpoint::status(400));
  // The JSON sits inside a Markdown code fence, so the answer is right only if the fence is taken
  // off before parsing.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(
      "```json\n{\"type\":\"document_query\",\"confidence\":0.75}\n```")));
  EXPECT_EQ(
      act(QStringLiteral("llm:classify"),
          {{QStringLiteral("query"), QStringLiteral("my notes on bees")}}),
      QJsonValue(QJsonObject{
          {QStringLiteral("type"), QStringLiteral("document_query")},
          {QStringLiteral("confidence"), 0.75}}));
  // An assertion, because the lines below read the entries 0 and 1 and must not run on a shorter
  // list.
  ASSERT_EQ(endpoint.requests().size(), 2);
  EXPECT_TRUE(endpoint.requests().at(0).json().contains(
      QLatin1String("response_format")));
  EXPECT_FALSE(endpoint.requests().at(1).json().contains(
      QLatin1String("response_format")));

  // A 500 says nothing about JSON mode, so it must not cause a second try: the count goes from 2
  // to 3, not to 4.
  endpoint.enqueue(FakeChatEndpoint::status(500));
  EXPECT_EQ(actionError(QStringLiteral("llm:classify"),
                        {{QStringLiteral("query"), QStringLiteral("q")}}),
            QStringLiteral("The language model service failed (HTTP 500)."));
  EXPECT_EQ(endpoint.requests().size(), 3);
}

// One upstream reply and the message the caller must get for it. The name becomes part of the
// test's name, so it has to be unique in its suite and use only letters, digits and underscores.
struct UpstreamCase {
  const char *name;
  FakeChatEndpoint::Reply reply;
  const char *message;
};

// Uses WithParamInterface because the fixture already derives from the googletest base class,
// which TestWithParam would bring in a second time.
class UpstreamFailures : public LlmFunctionsTest,
                         public ::testing::WithParamInterface<UpstreamCase> {};

TEST_P(UpstreamFailures, becomeClearErrors) {
  endpoint.enqueue(GetParam().reply);
  EXPECT_EQ(actionError(QStringLiteral("llm:chat"), chatArgs()),
            QString::fromUtf8(GetParam().message));
}

// The malformed and noChoices cases have status 200, so the status alone does not make a success:
// the first body is cut-off JSON, the second is valid but holds no answer. The slow case also says
// 200, but it gets no reply out and ends when the 300 ms of configureWith() are over.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpstreamFailures,
    ::testing::Values(
        UpstreamCase{"busy", FakeChatEndpoint::status(429),
                     "The language model service is busy (HTTP 429). Please "
                     "try again shortly."},
        UpstreamCase{
            "keyRefused", FakeChatEndpoint::status(401),
            "The language model service refused the backend's key (HTTP 401)."},
        UpstreamCase{"failed", FakeChatEndpoint::status(500),
                     "The language model service failed (HTTP 500)."},
        UpstreamCase{
            "malformed", FakeChatEndpoint::status(200, "{\"choices\":"),
            "The language model service sent a reply that could not be read."},
        UpstreamCase{"noChoices",
                     FakeChatEndpoint::status(200, "{\"choices\":[]}"),
                     "The language model service sent no answer."},
        UpstreamCase{"slow",
                     FakeChatEndpoint::Reply{
                         200, "application/json", {}, 0, false, true},
                     "The language model service did not answer in time."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LlmFunctionsTest,
       aBackendWithoutAnEndpointRefusesEveryActionAsNotConfigured) {
  // With the gateway gone, the actions find nothing to work with, while the rest of the core stays
  // as it was.
  delete LlmGateway::of(*core);
  // Each action gets its usual arguments, so that a refusal cannot come from a missing one.
  const QList<std::pair<QString, QJsonObject>> calls = {
      {QStringLiteral("llm:chat"), chatArgs()},
      {QStringLiteral("llm:inlineEdit"),
       {{QStringLiteral("text"), QStringLiteral("t")},
        {QStringLiteral("instruction"), QStringLiteral("i")}}},
      {QStringLiteral("llm:completion"),
       {{QStringLiteral("textBefore"), QStringLiteral("t")}}},
      {QStringLiteral("llm:classify"),
       {{QStringLiteral("query"), QStringLiteral("q")}}},
      {QStringLiteral("llm:agenticDocumentSearch"),
       {{QStringLiteral("query"), QStringLiteral("q")},
        {QStringLiteral("documentContext"), QStringLiteral("c")}}}};
  // Only the prefix is compared, which leaves the wording after it free. The action's name is
  // printed on a failure, as the loop would otherwise hide which one it was.
  for (const auto &[name, args] : calls)
    EXPECT_TRUE(actionError(name, args)
                    .startsWith(QLatin1String("LLM_NOT_CONFIGURED: ")))
        << qPrintable(name);
  // Web search has a code of its own, so a caller can tell it from a missing language model.
  EXPECT_TRUE(actionError(QStringLiteral("llm:webSearch"),
                          {{QStringLiteral("query"), QStringLiteral("q")}})
                  .startsWith(QLatin1String("SEARCH_NOT_CONFIGURED: ")));
  EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(LlmFunctionsTest,
       aUsedUpDailyLimitIsRefusedWithTheRateLimitObjectUntilMidnight) {
  configure({{QStringLiteral("chat"), 1}});
  // Three replies serve four calls: "one" goes to ada, "two" to grace, and "three" must still be
  // queued when ada asks again after midnight. A refused call that went upstream would take it and
  // make the last check fail.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("one")));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("two")));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("three")));
  act(QStringLiteral("llm:chat"), chatArgs());
  act(QStringLiteral("llm:chat"), chatArgs(),
      QStringLiteral("grace")); // each user has a limit of their own
  const QString refusal = actionError(QStringLiteral("llm:chat"), chatArgs());
  ASSERT_TRUE(refusal.startsWith(QLatin1String("RATE_LIMITED {")));
  // The error is a code word followed by a JSON object, so the text from the first brace on can be
  // parsed.
  const QJsonObject info =
      QJsonDocument::fromJson(refusal.mid(refusal.indexOf(u'{')).toUtf8())
          .object();
  // The next midnight in UTC, counted from the test's clock: 15:20 gives 00:00 of the following
  // day. JSON numbers are doubles, which hold milliseconds of this size exactly.
  const double midnight =
      double(QDateTime(clock.now().date().addDays(1), QTime(0, 0), Qt::UTC)
                 .toMSecsSinceEpoch());
  // Compares the whole object, so a field that is added, dropped or renamed fails the test too.
  EXPECT_EQ(info, (QJsonObject{
                      {QStringLiteral("code"), QStringLiteral("RATE_LIMITED")},
                      {QStringLiteral("message"),
                       QStringLiteral("Daily limit reached")},
                      {QStringLiteral("resetsAt"), midnight},
                      {QStringLiteral("remaining"), 0},
                      {QStringLiteral("actionType"), QStringLiteral("chat")}}));
  // The bound covers the code word and the object together.
  EXPECT_LE(refusal.size(), 200);
  // One request from ada and one from grace; the refused call did not reach the endpoint.
  EXPECT_EQ(endpoint.requests().size(), 2);

  // Sets the clock to exactly the announced moment, so the boundary itself must already belong to
  // the new day.
  clock.set(QDateTime::fromMSecsSinceEpoch(qint64(midnight), Qt::UTC));
  EXPECT_EQ(act(QStringLiteral("llm:chat"), chatArgs())
                .toObject()
                .value(QLatin1String("content")),
            QStringLiteral("three"));
}

TEST_F(LlmFunctionsTest,
       documentSearchAnswersOnlyListedDocumentsTheCallerMaySee) {
  // The four ids differ in two things, the listing and the store. The first is listed and stored
  // by ada, the second listed but stored by eve, the third listed and not stored, the fourth
  // neither.
  const QString own = QStringLiteral("11111111-1111-1111-1111-111111111111");
  const QString others = QStringLiteral("22222222-2222-2222-2222-222222222222");
  const QString unsynced =
      QStringLiteral("33333333-3333-3333-3333-333333333333");
  const QString unlisted =
      QStringLiteral("44444444-4444-4444-4444-444444444444");
  // Only two of the documents are stored, each by its own user, which decides who may see it.
  for (const auto &[user, id] : {std::pair{QStringLiteral("ada"), own},
                                 std::pair{QStringLiteral("eve"), others}})
    mutate(user, QStringLiteral("documents:upsertDocument"),
           {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("T")},
            {QStringLiteral("content"), QStringLiteral("c")},
            {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), 1},
            {QStringLiteral("suggestionsDisabled"), false}});
  // The model's reply names all four ids, so any that are missing from the answer were removed by
  // the backend.
  QJsonArray results;
  for (const QString &id : {own, others, unsynced, unlisted})
    results.append(QJsonObject{{QStringLiteral("documentId"), id},
                               {QStringLiteral("reason"), QStringLiteral("r")},
                               {QStringLiteral("confidence"), 0.5}});
  endpoint.enqueue(FakeChatEndpoint::text(QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("results"), results}})
          .toJson())));
  // Names three of the four ids. They are filled in by a single arg() call, so text put in for one
  // placeholder is not searched for the next.
  const QString listing =
      QStringLiteral("Available documents:\n\n---\nID: %1\nTitle: "
                     "T\n---\n---\nID: %2\n---\n---\nID: %3\n---\n")
          .arg(own.toUpper(), others.toUpper(), unsynced.toUpper());
  const QJsonArray found = act(QStringLiteral("llm:agenticDocumentSearch"),
                               {{QStringLiteral("query"), QStringLiteral("q")},
                                {QStringLiteral("documentContext"), listing}})
                               .toArray();
  QStringList ids;
  for (const QJsonValue &value : found)
    ids.append(value.toObject().value(QLatin1String("documentId")).toString());
  // A document of eve's is dropped although the caller listed it, and one the server does not have
  // is kept because it was listed. The order is that of the model's reply.
  EXPECT_EQ(ids, (QStringList{own, unsynced}));
}

TEST_F(LlmFunctionsTest,
       webSearchAsksTheSearchEndpointAndAnswersTheResultsAsOneText) {
  // Two hits against a maxResults of 1, so the result shows that the backend cuts the list itself
  // and does not rely on the search service.
  const QJsonArray hits{
      QJsonObject{{QStringLiteral("title"), QStringLiteral("Bees")},
                  {QStringLiteral("url"), QStringLiteral("https://b.example")},
                  {QStringLiteral("content"), QStringLiteral("About bees.")}},
      QJsonObject{{QStringLiteral("title"), QStringLiteral("Wasps")},
                  {QStringLiteral("url"), QStringLiteral("https://w.example")},
                  {QStringLiteral("content"), QStringLiteral("About wasps.")}}};
  // Queued as a plain body, because a search reply does not have the shape of a chat completion.
  endpoint.enqueue(FakeChatEndpoint::status(
      200,
      QJsonDocument(QJsonObject{{QStringLiteral("results"), hits}}).toJson()));
  const QJsonObject answer =
      act(QStringLiteral("llm:webSearch"),
          {{QStringLiteral("query"), QStringLiteral("bees & honey")},
           {QStringLiteral("maxResults"), 1}})
          .toObject();
  // Each hit becomes a numbered title, its address and its text on lines of their own. The second
  // hit is cut off.
  EXPECT_EQ(answer,
            (QJsonObject{
                {QStringLiteral("query"), QStringLiteral("bees & honey")},
                {QStringLiteral("results"),
                 QStringLiteral("1. Bees\nhttps://b.example\nAbout bees.")}}));
  // The recorded path includes the query, so it is parsed as a URL to take the two apart.
  const QUrl asked(QString::fromUtf8(endpoint.requests().at(0).path));
  EXPECT_EQ(asked.path(), QStringLiteral("/search"));
  // The ampersand must be escaped on the way out. Sent as it is, it would end the value, and the
  // search would be for "bees " alone.
  EXPECT_EQ(
      QUrlQuery(asked).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
      QStringLiteral("bees & honey"));
  EXPECT_EQ(QUrlQuery(asked).queryItemValue(QStringLiteral("format")),
            QStringLiteral("json"));

  // The same queue now gives a failure, and the message must speak of the web search and not of
  // the language model.
  endpoint.enqueue(FakeChatEndpoint::status(502));
  EXPECT_EQ(actionError(QStringLiteral("llm:webSearch"),
                        {{QStringLiteral("query"), QStringLiteral("q")}}),
            QStringLiteral("The web search failed (HTTP 502)."));
}

// One redirect status and the action that meets it: the web search when search is true, the chat
// otherwise.
struct RedirectCase {
  const char *name;
  int status;
  bool search;
};

class NoRedirects : public LlmFunctionsTest,
                    public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(NoRedirects, aRedirectIsAFailureWithItsStatusAndIsNotFollowed) {
  // The redirect points at a second server that would take the request.
  FakeChatEndpoint elsewhere;
  // The second server has a good reply ready, so a followed redirect would end in success and not
  // in some other error that could pass for the expected one.
  elsewhere.enqueue(FakeChatEndpoint::text(QStringLiteral("followed")));
  endpoint.enqueue(FakeChatEndpoint::redirect(
      GetParam().status,
      elsewhere.url().resolved(QUrl(QStringLiteral("/v1/chat/completions")))));
  const QString error =
      GetParam().search
          ? actionError(QStringLiteral("llm:webSearch"),
                        {{QStringLiteral("query"), QStringLiteral("q")}})
          : actionError(QStringLiteral("llm:chat"), chatArgs());
  // The redirect's own status is reported: 307 gives "The language model service failed (HTTP
  // 307)."
  EXPECT_EQ(error,
            (GetParam().search
                 ? QStringLiteral("The web search failed (HTTP %1).")
                 : QStringLiteral("The language model service failed (HTTP %1)."))
                .arg(GetParam().status));
  // A followed redirect could carry the user's messages to a server that is not in the settings.
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Clients commonly turn a POST into a GET on 301 and 302, while 307 and 308 keep the method and
// the body. Both kinds are covered, since they may take different paths in a network library.
INSTANTIATE_TEST_SUITE_P(
    Statuses, NoRedirects,
    ::testing::Values(RedirectCase{"chat302", 302, false},
                      RedirectCase{"chat307", 307, false},
                      RedirectCase{"chat308", 308, false},
                      RedirectCase{"search302", 302, true},
                      RedirectCase{"search301", 301, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A model map, the id the caller asks for and the name the endpoint must then see. The map
// replaces the one from configureWith().
struct ModelCase {
  const char *name;
  QHash<QString, QString> map;
  const char *asked;
  const char *sent; // nullptr: refused
};

class ModelIds : public LlmFunctionsTest,
                 public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelIds, onlyIdsTheServerKnowsGoUpstream) {
  configureWith([](LlmSettings &settings) { settings.modelMap = GetParam().map; });
  // Queued for the refused cases too: an id that is wrongly let through then gets an answer and
  // shows up as a missing error, not as some other failure.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  QJsonObject args = chatArgs();
  args.insert(QStringLiteral("model"), QString::fromUtf8(GetParam().asked));
  if (!GetParam().sent) {
    EXPECT_EQ(actionError(QStringLiteral("llm:chat"), args),
              QStringLiteral("The model \"%1\" is not available on this server.")
                  .arg(QString::fromUtf8(GetParam().asked)));
    EXPECT_TRUE(endpoint.requests().isEmpty());
    // Nothing was sent in a refused case, so there is no request to look at below.
    return;
  }
  act(QStringLiteral("llm:chat"), args);
  ASSERT_EQ(endpoint.requests().size(), 1);
  EXPECT_EQ(endpoint.requests().first().json().value(QLatin1String("model")),
            QString::fromUtf8(GetParam().sent));
}

// Without a "*" entry, an id outside this map has to be one the application itself knows.
const QHash<QString, QString> mapWithoutStar{
    {QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("local-small")},
    {QStringLiteral("custom"), QStringLiteral("local-custom")}};
// The "*" entry takes ids that have no entry of their own.
const QHash<QString, QString> mapWithStar{
    {QStringLiteral("custom"), QStringLiteral("local-custom")},
    {QStringLiteral("*"), QStringLiteral("local-default")}};

// An entry of its own wins over the star, so "custom" gives "local-custom" in both maps. The star
// comes before the application's known ids: "openai/gpt-oss-20b" gives "local-default". Only the
// keys of a map are ids, so asking for the value "local-small" is refused. An empty map does not
// open the door either: "gpt-4-32k" stays unknown.
INSTANTIATE_TEST_SUITE_P(
    Maps, ModelIds,
    ::testing::Values(
        ModelCase{"mapped", mapWithoutStar, "llama-3.1-8b-instant", "local-small"},
        ModelCase{"listedOnlyInTheMap", mapWithoutStar, "custom", "local-custom"},
        ModelCase{"applicationDefault", mapWithoutStar,
                  "moonshotai/kimi-k2-instruct-0905",
                  "moonshotai/kimi-k2-instruct-0905"},
        ModelCase{"unknownWithoutStar", mapWithoutStar, "gpt-4-32k", nullptr},
        ModelCase{"endpointNameIsNoId", mapWithoutStar, "local-small", nullptr},
        ModelCase{"unknownWithStar", mapWithStar, "gpt-4-32k", "local-default"},
        ModelCase{"defaultWithStar", mapWithStar, "openai/gpt-oss-20b",
                  "local-default"},
        ModelCase{"listedWithStar", mapWithStar, "custom", "local-custom"},
        ModelCase{"noMap", {}, "gpt-4-32k", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LlmFunctionsTest, messagesOverTheCapAreRefusedBeforeAnythingIsCounted) {
  // A limit of one makes the last step decisive: had the refused request been counted, the short
  // one after it would be refused as well.
  configure({{QStringLiteral("chat"), 1}});
  // The content alone is 262,144 bytes, exactly 256 KiB. The 30 bytes of compact JSON around it
  // bring the messages to 262,174, just over the cap.
  const QString longText(256 * 1024, u'x');
  QJsonObject args = chatArgs();
  args.insert(QStringLiteral("messages"),
              QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
                                                  {QStringLiteral("role"), QStringLiteral("user")},
                                                  {QStringLiteral("content"), longText}}})
                                    .toJson(QJsonDocument::Compact)));
  EXPECT_EQ(actionError(QStringLiteral("llm:chat"), args),
            QStringLiteral("The request is too long for the language model "
                           "(at most 256 KiB of messages)."));
  EXPECT_TRUE(endpoint.requests().isEmpty());
  // The refused request used none of the day's one request.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  EXPECT_EQ(act(QStringLiteral("llm:chat"), chatArgs())
                .toObject()
                .value(QLatin1String("content")),
            QStringLiteral("ok"));
}

TEST_F(LlmFunctionsTest, everyRequestCarriesMaxTokensWithinTheCap) {
  for (int n = 0; n < 3; ++n)
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  act(QStringLiteral("llm:chat"), chatArgs());
  act(QStringLiteral("llm:completion"),
      {{QStringLiteral("textBefore"), QStringLiteral("Once")}});
  act(QStringLiteral("llm:inlineEdit"),
      {{QStringLiteral("text"), QStringLiteral("t")},
       {QStringLiteral("instruction"), QStringLiteral("i")}});
  ASSERT_EQ(endpoint.requests().size(), 3);
  QList<int> maxTokens;
  // The fallback of -1 makes a missing field visible in the list, where a 0 could look like a
  // value that was sent.
  for (const auto &request : endpoint.requests())
    maxTokens.append(request.json().value(QLatin1String("max_tokens")).toInt(-1));
  // In the order of the calls: chat, completion, inline edit. None of them gave a limit, so these
  // are the backend's own values.
  EXPECT_EQ(maxTokens, (QList<int>{4096, 48, 4096}));
}

TEST_F(LlmFunctionsTest, failedRequestsSpendNeitherTheLimitNorTheBudget) {
  // With one request a day, two failures followed by a success show that failures are not counted.
  configure({{QStringLiteral("chat"), 1}});
  endpoint.enqueue(FakeChatEndpoint::status(500));
  endpoint.enqueue(FakeChatEndpoint::redirect(307, QUrl(QStringLiteral("http://127.0.0.1:9/"))));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  EXPECT_FALSE(actionError(QStringLiteral("llm:chat"), chatArgs()).isEmpty());
  EXPECT_FALSE(actionError(QStringLiteral("llm:chat"), chatArgs()).isEmpty());
  EXPECT_EQ(act(QStringLiteral("llm:chat"), chatArgs())
                .toObject()
                .value(QLatin1String("content")),
            QStringLiteral("ok"));
  // The success did use up the day's request, so the count works and was not simply switched off
  // by the failures.
  EXPECT_TRUE(actionError(QStringLiteral("llm:chat"), chatArgs())
                  .startsWith(QLatin1String("RATE_LIMITED {")));
}

TEST_F(LlmFunctionsTest, theDailyTokenBudgetStandsBesideTheRequestLimit) {
  // A request of about 1,000 bytes of messages: some 250 tokens.
  configureWith([](LlmSettings &settings) { settings.dailyTokenBudget = 300; });
  QJsonObject args = chatArgs();
  args.insert(QStringLiteral("messages"),
              QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
                                                  {QStringLiteral("role"), QStringLiteral("user")},
                                                  {QStringLiteral("content"), QString(1000, u'w')}}})
                                    .toJson(QJsonDocument::Compact)));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  // A request is admitted by what earlier ones used, without its own size. That is 0 before the
  // first, about 250 before the second and about 500 before the third, and only the last is over
  // 300.
  act(QStringLiteral("llm:chat"), args);
  act(QStringLiteral("llm:chat"), args); // still under the budget when admitted
  // Uses the short messages, so the refusal can only come from what was spent before.
  const QString refusal = actionError(QStringLiteral("llm:chat"), chatArgs());
  ASSERT_TRUE(refusal.startsWith(QLatin1String("RATE_LIMITED {")));
  const QJsonObject info =
      QJsonDocument::fromJson(refusal.mid(refusal.indexOf(u'{')).toUtf8()).object();
  // The type tells a spent token budget from a spent request limit, which reports "chat".
  EXPECT_EQ(info.value(QLatin1String("actionType")), QStringLiteral("tokens"));
  // Another user has a budget of their own.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  act(QStringLiteral("llm:chat"), chatArgs(), QStringLiteral("grace"));
  // Two requests from ada and one from grace; ada's third was stopped before it was sent.
  EXPECT_EQ(endpoint.requests().size(), 3);
}

TEST_F(LlmFunctionsTest, theDaysCountsSurviveANewGateway) {
  configure({{QStringLiteral("chat"), 1}});
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
  act(QStringLiteral("llm:chat"), chatArgs());
  // Deletes the gateway and builds another on the same core, so counts held only inside the
  // gateway would be lost here.
  configure({{QStringLiteral("chat"), 1}}); // as a restarted backend has
  EXPECT_TRUE(actionError(QStringLiteral("llm:chat"), chatArgs())
                  .startsWith(QLatin1String("RATE_LIMITED {")));
}

TEST_F(LlmFunctionsTest, theKeyAndTheUsersTextAreInNoLogLine) {
  LogCapture capture;
  QStringList libraryLines;
  // The sink is shared by the whole process and refers to a list local to this test, so the
  // previous one must be put back before the test ends.
  const LlmLog::Sink previous =
      LlmLog::setSink([&](const QString &line) { libraryLines.append(line); });
  // The reply repeats the key, so a log line that quotes the body of a failed request would be
  // caught too.
  endpoint.enqueue(FakeChatEndpoint::status(
      401, R"({"error":"invalid key sk-never-in-a-log"})"));
  QJsonObject args = chatArgs();
  args.insert(QStringLiteral("messages"),
              QStringLiteral(R"([{"role":"user","content":"my diary"}])"));
  // The error itself does not matter here, only what is logged on the way to it.
  actionError(QStringLiteral("llm:chat"), args);
  LlmLog::setSink(previous);
  const QString everything = (capture.lines() + libraryLines).join(u'\n');
  // Without this, the two checks below would also pass if no line had been captured at all.
  EXPECT_FALSE(libraryLines.isEmpty());
  EXPECT_FALSE(everything.contains(secretKey));
  EXPECT_FALSE(everything.contains(QLatin1String("my diary")));
  // Shows that the key really was in use during this request, so its absence from the log means
  // something.
  EXPECT_EQ(endpoint.requests().at(0).headers.value("authorization"),
            "Bearer " + secretKey.toUtf8());
}

} // namespace

namespace {
TEST_F(LlmFunctionsTest, chatRenamesDottedToolNamesAndMapsTheReplyBack) {
  // From here on the endpoint checks the tool names of each request and notes the ones it does not
  // accept, which the test reads through protocolErrors().
  endpoint.refuseUnacceptedToolNames();
  // Builds the tool call for the model's reply and for the expected answer, so the two can differ
  // only in what is passed in.
  const auto call = [](const QString &id, const QString &name) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("function"),
                        QJsonObject{{QStringLiteral("name"), name},
                                    {QStringLiteral("arguments"), QStringLiteral("{}")}}}};
  };
  endpoint.enqueue(FakeChatEndpoint::message(
      {{QStringLiteral("role"), QStringLiteral("assistant")},
       {QStringLiteral("content"), QJsonValue::Null},
       {QStringLiteral("tool_calls"), QJsonArray{call("c2", QStringLiteral("folivo_read_document"))}}}));
  QJsonObject args = chatArgs();
  // The history holds an earlier call under a dotted name that is not in the tool list, so names
  // inside the messages are covered as well.
  args.insert(QStringLiteral("messages"),
              QStringLiteral(R"([{"role":"user","content":"hi"},)"
                             R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function",)"
                             R"("function":{"name":"folivo.list_documents","arguments":"{}"}}]},)"
                             R"({"role":"tool","tool_call_id":"c1","content":"none"}])"));
  // The dotted name comes first, and its plain form is that of the second tool. The backend
  // therefore has to know the names already taken before it renames the first one.
  args.insert(QStringLiteral("tools"),
              QStringLiteral(R"([{"type":"function","function":{"name":"folivo.read_document"}},)"
                             R"({"type":"function","function":{"name":"folivo_read_document"}},)"
                             R"({"type":"function","function":{"name":"plain-name"}}])"));
  const QJsonObject answer = act(QStringLiteral("llm:chat"), args).toObject();
  EXPECT_TRUE(endpoint.protocolErrors().isEmpty()) << endpoint.protocolErrors().join(';').toStdString();
  const QJsonObject sent = endpoint.requests().at(0).json();
  QStringList sentNames;
  for (const QJsonValue &tool : sent.value(QLatin1String("tools")).toArray())
    sentNames << tool.toObject().value("function").toObject().value("name").toString();
  // The renamed name meets a name the caller already uses, so it gets a number.
  EXPECT_EQ(sentNames, (QStringList{"folivo_read_document_2", "folivo_read_document", "plain-name"}));
  // The model called the caller's own "folivo_read_document", which stays as it is.
  EXPECT_EQ(answer, (QJsonObject{{QStringLiteral("tool_calls"),
                                  QJsonArray{call("c2", QStringLiteral("folivo_read_document"))}}}));

  // The same arguments give the same renaming, so the numbered name now stands for the dotted tool
  // and has to be turned back into it.
  endpoint.enqueue(FakeChatEndpoint::message(
      {{QStringLiteral("role"), QStringLiteral("assistant")},
       {QStringLiteral("tool_calls"), QJsonArray{call("c3", QStringLiteral("folivo_read_document_2"))}}}));
  const QJsonObject second = act(QStringLiteral("llm:chat"), args).toObject();
  EXPECT_EQ(second.value("tool_calls").toArray().at(0).toObject().value("function").toObject().value("name"),
            QStringLiteral("folivo.read_document"));
}

// Checks the checker: if the fake endpoint accepted dotted names, the test above would find no
// protocol errors whatever the backend sent.
TEST_F(LlmFunctionsTest, theFakeEndpointRefusesDottedNamesSentAsTheyAre) {
  EXPECT_EQ(FakeChatEndpoint::unacceptedToolName(QJsonObject{
                {QStringLiteral("tools"),
                 QJsonArray{QJsonObject{{QStringLiteral("function"),
                                         QJsonObject{{QStringLiteral("name"), QStringLiteral("a.b")}}}}}}}),
            QStringLiteral("a.b"));
}
} // namespace
