/*
 * Drives OnDeviceModel against a fake chat server on the loopback interface and checks its
 * availability test, its generation and its reading of settings. The fixture tests queue a reply,
 * run one call through runTask, then look at the result or at the request the endpoint recorded. A
 * reply has to be queued before the call that consumes it. The parameterized tests need no
 * endpoint: some use addresses that are refused, others hand JSON straight to schemaViolation. The
 * schema from assessmentSchema serves both the generation tests and the answer check.
 */
#include "llm-client/OnDeviceModel.h"

#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/UserDefaults.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// Builds a leaf node without properties or a required list. The description is derived from the
// type, "about integer" for an integer, so the generation test can recognize a nested description
// in the schema that was sent.
OpenAI::JSONSchema::Node property(const QString &type)
{
    return std::make_shared<OpenAI::JSONSchema>(type, std::nullopt, std::nullopt, nullptr,
                                                QStringLiteral("about ") + type);
}

/// An assessment like the screener's: a flag, a count from 0 to 10, a kind from a list, a sentence.
OpenAI::JSONSchema::Node assessmentSchema()
{
    // The const applies to the pointer and not to the node, so the guides can still be set here
    // before the node goes into the property map.
    const auto count = property(QStringLiteral("integer"));
    count->minimum = 0;
    count->maximum = 10;
    const auto kind = property(QStringLiteral("string"));
    kind->enumValues = QStringList{QStringLiteral("opinion"), QStringLiteral("creative")};
    return std::make_shared<OpenAI::JSONSchema>(
        QStringLiteral("object"),
        QMap<QString, OpenAI::JSONSchema::Node>{{QStringLiteral("flag"), property(QStringLiteral("boolean"))},
                                                {QStringLiteral("count"), count},
                                                {QStringLiteral("kind"), kind},
                                                {QStringLiteral("why"), property(QStringLiteral("string"))}},
        QStringList{QStringLiteral("flag"), QStringLiteral("count"), QStringLiteral("kind"), QStringLiteral("why")},
        nullptr, QStringLiteral("An assessment"));
}

// Text that does not parse to an object yields an empty QJsonObject, so a typo in a case's JSON
// shows up as a missing property and not as a parse error.
QJsonObject answer(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// A model listing with one entry, whose id is the model name the fixture asks for. It is shared by
// several tests, so a test that wants a delay changes its own copy.
const FakeChatEndpoint::Reply modelList =
    FakeChatEndpoint::status(200, R"({"object":"list","data":[{"id":"small","object":"model"}]})");

struct AvailabilityCase
{
    const char *name;
    QString url;
    bool available;
    QString reason;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const AvailabilityCase &c, std::ostream *out) { *out << c.name; }
};

class OnDeviceAvailabilityWithoutServer : public ::testing::TestWithParam<AvailabilityCase>
{
};

// Nothing is listening for these cases, so the verdict has to come from the URL alone. The reason
// is compared as a whole, so a reworded message needs a change in the table too.
TEST_P(OnDeviceAvailabilityWithoutServer, IsRefusedBeforeAnyRequest)
{
    OnDeviceModel model{QUrl(GetParam().url), QStringLiteral("small")};
    const OnDeviceModel::Availability availability = runTask(model.availability(), 1s);
    EXPECT_EQ(availability.available, GetParam().available);
    EXPECT_EQ(availability.reason, GetParam().reason);
}

// An unset URL has a reason of its own, while the other three share one. The last case is a
// loopback address with the ftp scheme, which shows that the loopback reason also covers a scheme
// other than the web's. The lambda turns the case name into the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, OnDeviceAvailabilityWithoutServer,
                         ::testing::Values(AvailabilityCase{"notConfigured", QString(), false,
                                                            QStringLiteral("not configured")},
                                           AvailabilityCase{"remoteHost", QStringLiteral("http://192.0.2.7:11434"),
                                                            false, QStringLiteral("not a loopback address")},
                                           AvailabilityCase{"remoteName", QStringLiteral("https://models.example.com/"),
                                                            false, QStringLiteral("not a loopback address")},
                                           AvailabilityCase{"loopbackButNotWeb", QStringLiteral("ftp://127.0.0.1:21"),
                                                            false, QStringLiteral("not a loopback address")}),
                         [](const auto &info) { return std::string(info.param.name); });

class OnDeviceModelTest : public ::testing::Test
{
protected:
    // The endpoint must stay declared before the model: members are initialized in declaration
    // order, and the model's URL contains the port the endpoint is already listening on.
    FakeChatEndpoint endpoint;
    OnDeviceModel model{endpoint.url(), QStringLiteral("small")};

    // Both limits are 300 ms, far below the 1000 ms delay of the late replies and below the 900 ms
    // given to runTask, so it is the model's own limit that ends the wait.
    void SetUp() override { model.setTimeouts(300ms, 300ms); }
};

TEST_F(OnDeviceModelTest, IsAvailableWhenTheServerListsItsModels)
{
    endpoint.enqueue(modelList);
    EXPECT_TRUE(runTask(model.availability()).available);
    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(endpoint.requests().size(), 1);
    EXPECT_EQ(endpoint.requests().first().method, "GET");
    EXPECT_EQ(endpoint.requests().first().path, "/v1/models");
}

// A 503 sets notReady besides clearing available, so a caller can tell a server that is still
// loading from one that cannot be used.
TEST_F(OnDeviceModelTest, IsNotReadyWhileTheServerLoadsItsModel)
{
    endpoint.enqueue(FakeChatEndpoint::status(503, "{}"));
    const OnDeviceModel::Availability availability = runTask(model.availability());
    EXPECT_FALSE(availability.available);
    EXPECT_TRUE(availability.notReady);
}

// Both checks run on the same model object. The second reports a timeout and not the earlier 404,
// so a failed result is not simply repeated by the next call.
TEST_F(OnDeviceModelTest, IsUnavailableWhenTheListingFailsOrComesLate)
{
    endpoint.enqueue(FakeChatEndpoint::status(404, "{}"));
    EXPECT_FALSE(runTask(model.availability()).available);

    // The endpoint waits out the delay before it sends even the response head. With 1000 ms the
    // model hears nothing during its 300 ms, although the listing itself would be acceptable.
    FakeChatEndpoint::Reply late = modelList;
    late.delayMs = 1000;
    endpoint.enqueue(late);
    const OnDeviceModel::Availability availability = runTask(model.availability(), 900ms);
    EXPECT_FALSE(availability.available);
    // Only the start is compared, since the endpoint's port can differ from run to run.
    EXPECT_TRUE(availability.reason.startsWith(QStringLiteral("no answer from ")));
}

// The schema travels as text inside the system message, after the instructions and a blank line,
// while response_format asks for no more than some JSON object. The prompt follows unchanged as
// the second message.
TEST_F(OnDeviceModelTest, SendsInstructionsWithTheSchemaAndReadsTheObject)
{
    endpoint.enqueue(
        FakeChatEndpoint::text(QStringLiteral(R"({"flag": true, "count": 3, "kind": "opinion", "why": "Dates."})")));
    const QJsonObject value =
        runTask(model.generate(QStringLiteral("Judge the text."), QStringLiteral("The text."), assessmentSchema()));
    EXPECT_EQ(value.value(u"count").toInt(), 3);

    ASSERT_EQ(endpoint.requests().size(), 1);
    const QJsonObject body = endpoint.requests().first().json();
    EXPECT_EQ(endpoint.requests().first().path, "/v1/chat/completions");
    EXPECT_EQ(body.value(u"model").toString(), QStringLiteral("small"));
    EXPECT_EQ(body.value(u"response_format").toObject().value(u"type").toString(), QStringLiteral("json_object"));
    const QJsonArray messages = body.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    const QString system = messages.at(0).toObject().value(u"content").toString();
    EXPECT_TRUE(system.startsWith(QStringLiteral("Judge the text.\n\n")));
    // Cuts the schema out from the first brace to the end of the message. This works only while
    // the text before it has no brace and nothing follows it: trailing text would make fromJson
    // fail, and the expectations below would then see an empty object.
    const QJsonObject schema = QJsonDocument::fromJson(system.mid(system.indexOf(u'{')).toUtf8()).object();
    EXPECT_EQ(schema.value(u"description").toString(), QStringLiteral("An assessment"));
    const QJsonObject count = schema.value(u"properties").toObject().value(u"count").toObject();
    EXPECT_EQ(count.value(u"maximum").toInt(), 10);
    EXPECT_EQ(count.value(u"description").toString(), QStringLiteral("about integer"));
    EXPECT_EQ(schema.value(u"properties").toObject().value(u"kind").toObject().value(u"enum").toArray().size(), 2);
    EXPECT_EQ(messages.at(1).toObject().value(u"content").toString(), QStringLiteral("The text."));
}

// Covers two failures that surface as the same exception type: an answer in prose, and an answer
// that would fit the schema but arrives after the time limit.
TEST_F(OnDeviceModelTest, FailsOnAnAnswerThatIsNoObjectOrComesTooLate)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Sure! It has claims.")));
    EXPECT_THROW(runTask(model.generate(QStringLiteral("i"), QStringLiteral("p"), assessmentSchema())),
                 OnDeviceModelError);

    FakeChatEndpoint::Reply slow =
        FakeChatEndpoint::text(QStringLiteral(R"({"flag": true, "count": 3, "kind": "opinion", "why": "x"})"));
    slow.delayMs = 1000;
    endpoint.enqueue(slow);
    // EXPECT_THROW would check only the type. The description has to be compared as well, because
    // it is what separates a timeout from an unusable answer.
    try {
        runTask(model.generate(QStringLiteral("i"), QStringLiteral("p"), assessmentSchema()), 900ms);
        ADD_FAILURE() << "a late answer must fail";
    } catch (const OnDeviceModelError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The on-device model did not answer in time"));
    }
}

// The model does have an address here, but not a loopback one. generate refuses it by itself,
// without availability having been asked first.
TEST(OnDeviceModelUnconfigured, GenerationFailsWithoutARequest)
{
    OnDeviceModel model{QUrl(QStringLiteral("http://192.0.2.7:11434")), QStringLiteral("small")};
    EXPECT_THROW(runTask(model.generate(QStringLiteral("i"), QStringLiteral("p"), assessmentSchema()), 1s),
                 OnDeviceModelError);
}

TEST(OnDeviceModelSettings, ReadsTheAddressAndModelFromTheSettings)
{
    // Declared before the settings object so that it is destroyed after it: the folder must still
    // exist for as long as the settings file in it may be written.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    defaults.setValue(QStringLiteral("onDeviceModelUrl"), QStringLiteral("http://127.0.0.1:8080"));
    defaults.setValue(QStringLiteral("onDeviceModel"), QStringLiteral("qwen-small"));
    const std::shared_ptr<OnDeviceModel> model = OnDeviceModel::fromSettings(defaults);
    EXPECT_EQ(model->baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080")));
    EXPECT_EQ(model->model(), QStringLiteral("qwen-small"));
}

// Fixes the order of precedence for the URL: the environment variable, then localModelUrl, then
// onDeviceModelUrl. For the model name, localModel wins over onDeviceModel.
TEST(OnDeviceModelSettings, TheLocalModelKeysComeFirstAndTheEnvironmentBeforeThem)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    defaults.setValue(QStringLiteral("onDeviceModelUrl"), QStringLiteral("http://127.0.0.1:8080"));
    defaults.setValue(QStringLiteral("onDeviceModel"), QStringLiteral("older"));
    defaults.setValue(QStringLiteral("localModelUrl"), QStringLiteral("http://127.0.0.1:11434"));
    defaults.setValue(QStringLiteral("localModel"), QStringLiteral("llama"));
    // This counts on the URL variable being unset when the test starts, since a set one would win
    // over both keys.
    EXPECT_EQ(OnDeviceModel::fromSettings(defaults)->baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:11434")));
    EXPECT_EQ(OnDeviceModel::fromSettings(defaults)->model(), QStringLiteral("llama"));
    // The environment belongs to the whole process, so the variable is set only around this one
    // call and removed before the result is compared. Later tests would otherwise read this URL in
    // place of their settings.
    qputenv("FOLIVO_LOCAL_MODEL_URL", "http://localhost:9000");
    const QUrl fromEnvironment = OnDeviceModel::fromSettings(defaults)->baseUrl();
    qunsetenv("FOLIVO_LOCAL_MODEL_URL");
    EXPECT_EQ(fromEnvironment, QUrl(QStringLiteral("http://localhost:9000")));
}

// One answer and the verdict expected for it. hintOnly names the properties whose guide may be
// broken without a fault; an empty fault means that the answer is accepted.
struct ViolationCase
{
    const char *name;
    const char *json;
    QStringList hintOnly;
    QString fault;
    friend void PrintTo(const ViolationCase &c, std::ostream *out) { *out << c.name; }
};

class OnDeviceAnswerCheck : public ::testing::TestWithParam<ViolationCase>
{
};

TEST_P(OnDeviceAnswerCheck, RefusesMissingMistypedAndOutOfGuideValues)
{
    // schemaViolation is static, so the check runs without a model object or a server.
    EXPECT_EQ(OnDeviceModel::schemaViolation(answer(GetParam().json), *assessmentSchema(), GetParam().hintOnly),
              GetParam().fault);
}

// Each refused answer has exactly one fault, so the expected text does not depend on the order in
// which properties are checked. Both ends of the range from 0 to 10 are allowed, while -1 and 11
// are not. A null counts as missing, 2.5 is no integer, and list values are compared with case, so
// "Opinion" is refused. "poetry" passes only because kind is listed as a hint.
INSTANTIATE_TEST_SUITE_P(
    , OnDeviceAnswerCheck,
    ::testing::Values(
        ViolationCase{"fits", R"({"flag": false, "count": 0, "kind": "creative", "why": ""})", {}, QString()},
        ViolationCase{"upperBoundIncluded",
                      R"({"flag": true, "count": 10, "kind": "opinion", "why": "x"})",
                      {},
                      QString()},
        ViolationCase{"missing",
                      R"({"flag": true, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is missing")},
        ViolationCase{"null",
                      R"({"flag": true, "count": null, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is missing")},
        ViolationCase{"countAsText",
                      R"({"flag": true, "count": "3", "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is not of type integer")},
        ViolationCase{"fractionalCount",
                      R"({"flag": true, "count": 2.5, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is not of type integer")},
        ViolationCase{"flagAsNumber",
                      R"({"flag": 1, "count": 2, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("flag is not of type boolean")},
        ViolationCase{"countAboveRange",
                      R"({"flag": true, "count": 11, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is outside its guide")},
        ViolationCase{"countBelowRange",
                      R"({"flag": true, "count": -1, "kind": "opinion", "why": "x"})",
                      {},
                      QStringLiteral("count is outside its guide")},
        ViolationCase{"kindOffTheList",
                      R"({"flag": true, "count": 1, "kind": "Opinion", "why": "x"})",
                      {},
                      QStringLiteral("kind is outside its guide")},
        ViolationCase{"kindOffTheListOnlyHinted",
                      R"({"flag": true, "count": 1, "kind": "poetry", "why": "x"})",
                      {QStringLiteral("kind")},
                      QString()}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
