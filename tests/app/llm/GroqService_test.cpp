/*
 * Runs the document search of GroqService against a scripted fake backend, then checks its
 * rate-limit mapping and the reset wording on their own. A test scripts a reply or a failure, runs
 * the fixture's search to its end, and reads the results, the recorded backend calls or the thrown
 * error. Progress texts are posted to the event loop, so posted tasks must be delivered before the
 * final progress list is read. The mapping and wording tests need no backend: they install a
 * manual clock, which makes the time left until a reset exact.
 */
#include "app/backend/support/ServiceFixture.h"
#include "app/backend/support/FakeBackend.h"

#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "platform/backend/BackendClientError.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using Result = GroqService::AgenticSearchResultResponse;

namespace {
const QString searchFunction = QStringLiteral("llm:agenticDocumentSearch");

// Builds one element of the action's reply list. Neither the id nor the confidence is checked
// here, so a test can pass an id that is no UUID or a confidence of 2.
QJsonObject entry(const QString &id, const QString &reason, double confidence)
{
    return {{"documentId", id}, {"reason", reason}, {"confidence", confidence}};
}

// Wraps the text as an exception pointer, the form that both the fake backend and the mapping
// function take. Tests also compare such pointers for identity.
std::exception_ptr backendFailure(const QString &text)
{
    return std::make_exception_ptr(BackendClientError(text));
}

/// A rate-limit object resetting `secondsAhead` after the manual clock's time, without the listed keys.
QString rateLimitJson(qint64 secondsAhead, const QStringList &without = {})
{
    // The reset time is counted from a fresh clock, not from the test's own. The two agree only
    // while new manual clocks start at the same moment and the test has not moved its clock.
    const ManualClock reference;
    QJsonObject object{{"code", "DAILY_QUOTA"},
                       {"message", "Daily limit reached"},
                       {"resetsAt", double(reference.now().toMSecsSinceEpoch() + secondsAhead * 1000)},
                       {"remaining", 0},
                       {"actionType", "search"}};
    for (const QString &key : without)
        object.remove(key);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An exception pointer gives no direct access to its content, so it is rethrown to read the
// message. The pointer must not be null, and an exception that is no FolivoError passes on to the
// test.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FolivoError &failure) {
        return failure.message();
    }
}

void deliverPostedTasks()
{
    QCoreApplication::processEvents();
}
} // namespace

class GroqServiceTest : public ServiceFixture
{
protected:
    // The gateway gets a plain pointer; the fixture keeps ownership of the service and can destroy
    // it while the gateway lives.
    GroqServiceTest() { gateway.setConvexService(service.get()); }

    void TearDown() override
    {
        deliverPostedTasks(); // progress posted by the test's searches reaches this fixture, not the next one
        ServiceFixture::TearDown();
    }

    // Runs the search to its end and returns the decoded list, or throws the search's failure.
    // Progress callbacks may still be waiting in the event loop when this returns.
    QList<Result> search(const QString &query = QStringLiteral("q"), const QString &context = QStringLiteral("c"))
    {
        return runTask(gateway.agenticDocumentSearch(query, context, [this](const QString &message) {
            progress.append(message);
        }));
    }

    GroqService gateway;
    QStringList progress;
};

TEST_F(GroqServiceTest, withoutBackendServiceFailsNotConfiguredAndSendsNothing)
{
    GroqService unconfigured;
    try {
        runTask(unconfigured.agenticDocumentSearch("q", "c", [this](const QString &m) { progress.append(m); }));
        FAIL() << "expected a failure";
    } catch (const GroqError &error) {
        EXPECT_EQ(error.kind(), GroqError::Kind::notConfigured);
        EXPECT_EQ(error.message(), "Groq service not configured. Please try again.");
    }
    // Delivering first gives the empty progress list its meaning: nothing was posted, rather than
    // posted and still waiting.
    deliverPostedTasks();
    EXPECT_TRUE(backend->calls.isEmpty());
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(GroqServiceTest, gatewayForgetsABackendServiceThatIsDestroyed)
{
    // The gateway must notice the destruction by itself and then fail as if no service had ever
    // been set, instead of using a dangling pointer.
    service.reset();
    EXPECT_EQ(gateway.convexService(), nullptr);
    EXPECT_THROW(search(), GroqError);
}

TEST_F(GroqServiceTest, sendsQueryAndContextToTheActionOnALoggedInClientAndKeepsTheReplyOrder)
{
    // The lower confidence comes first, one id is no UUID and one confidence is above 1. All of it
    // must come back as sent, so this layer neither sorts, filters nor clamps.
    backend->answer(searchFunction, QJsonArray{entry("B", "second", 0.4), entry("not-a-uuid", "first", 2)});
    LogCapture log;

    const QList<Result> results = search(QStringLiteral("notes about İstanbul"), QStringLiteral("Available documents:\n\n"));

    EXPECT_EQ(results, (QList<Result>{{"B", "second", 0.4}, {"not-a-uuid", "first", 2}}));
    // The login has to precede the action, so the search makes two calls in this order.
    ASSERT_EQ(backend->calls.size(), 2);
    EXPECT_EQ(backend->calls[0].kind, "loginFromCache");
    const BackendCall call = backend->calls[1];
    EXPECT_EQ(call.kind, "action");
    EXPECT_EQ(call.name, searchFunction);
    EXPECT_EQ(call.args, (QJsonObject{{"query", "notes about İstanbul"}, {"documentContext", "Available documents:\n\n"}}));
    EXPECT_EQ(log.lines(), (QStringList{"[GroqService] Agentic search took 0.00s",
                                        "[GroqService] Found 2 matching documents"}));
}

TEST_F(GroqServiceTest, ssoModeRunsTheActionOnTheSsoClient)
{
    useGatewaySsoToken(*service, QStringLiteral("sso-token"));
    backend->answer(searchFunction, QJsonArray{});

    search();

    const QList<BackendCall> actions = backend->callsOf(QStringLiteral("action"));
    ASSERT_EQ(actions.size(), 1);
    // Client 0 is the first one built, so the action ran there and not on a client added later.
    EXPECT_EQ(actions[0].client, 0);
    EXPECT_EQ(backend->deploymentUrls.size(), 1); // only the SSO client was built
}

TEST_F(GroqServiceTest, progressTextsArriveInLaterTurnsAndNameTheCount)
{
    // Only a count of 1 takes the singular; 0 and 2 both take the plural.
    const struct
    {
        int count;
        QString text;
    } cases[] = {{0, "Found 0 documents"}, {1, "Found 1 document"}, {2, "Found 2 documents"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        QJsonArray answer;
        for (int i = 0; i < c.count; ++i)
            answer.append(entry(QString::number(i), "r", 1));
        backend->answer(searchFunction, answer);
        // The list belongs to the fixture and would otherwise carry the texts of the case before.
        progress.clear();

        search();
        EXPECT_FALSE(progress.contains(c.text)); // posted, not handed on in place
        deliverPostedTasks();

        EXPECT_EQ(progress, (QStringList{"Searching through documents...", c.text}));
    }
}

TEST_F(GroqServiceTest, aRateLimitRefusalBecomesRateLimitedWithTheResetTime)
{
    // The object's code is DAILY_QUOTA, yet the kind is rateLimited: the marker in front of the
    // object decides. The message joins the object's text with the time left, 3 * 3600 seconds
    // giving 3 hours.
    backend->fail(searchFunction, backendFailure("Uncaught ConvexError: RATE_LIMITED " + rateLimitJson(3 * 3600)));

    try {
        search();
        FAIL() << "expected a failure";
    } catch (const GroqError &error) {
        EXPECT_EQ(error.kind(), GroqError::Kind::rateLimited);
        EXPECT_EQ(error.message(), "Daily limit reached. Resets in 3 hours.");
        ASSERT_TRUE(error.rateLimitInfo());
        EXPECT_EQ(error.rateLimitInfo()->remaining, 0);
        EXPECT_EQ(error.rateLimitInfo()->actionType, "search");
    }
    deliverPostedTasks();
    // Only the opening text was posted; a failed search reports no count.
    EXPECT_EQ(progress, QStringList{"Searching through documents..."});
}

TEST_F(GroqServiceTest, otherFailuresAndUndecodableRepliesReachTheCallerUnchanged)
{
    backend->fail(searchFunction, backendFailure("Server error"));
    // The inner catch checks the message and throws again, so that the outer macro still sees the
    // exception and can check its type.
    EXPECT_THROW(
        {
            try {
                search();
            } catch (const BackendClientError &error) {
                EXPECT_EQ(error.message(), "Server error");
                throw;
            }
        },
        BackendClientError);

    // Null takes back the failure scripted above. Were it left in place, it would throw the same
    // type, and the two checks below would pass without any reply being decoded.
    backend->fail(searchFunction, nullptr);
    backend->answer(searchFunction, QJsonArray{QJsonObject{{"documentId", "A"}, {"reason", "r"}}});
    EXPECT_THROW(search(), BackendClientError); // confidence missing

    backend->answer(searchFunction, QJsonObject{});
    EXPECT_THROW(search(), BackendClientError); // not a list
}

// A description is mapped when it holds the marker in exact case, before or after a readable
// object. An absent or null actionType is accepted, but an absent or fractional remaining is not.
// A second brace group behind the object also prevents the mapping.
TEST(GroqServiceRateLimitMapping, onlyARateLimitedDescriptionWithAReadableObjectIsMapped)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    const struct
    {
        const char *name;
        QString description;
        bool mapped;
    } cases[] = {
        {"marker and object", "RATE_LIMITED: " + rateLimitJson(3600), true},
        {"object before the marker", rateLimitJson(3600) + " RATE_LIMITED", true},
        {"actionType absent", "RATE_LIMITED " + rateLimitJson(3600, {"actionType"}), true},
        {"actionType null", "RATE_LIMITED " + rateLimitJson(3600).replace("\"search\"", "null"), true},
        {"no marker", "Uncaught error " + rateLimitJson(3600), false},
        {"marker in another case", "rate_limited " + rateLimitJson(3600), false},
        {"no brace", "RATE_LIMITED", false},
        {"closing brace first", "RATE_LIMITED } then {", false},
        {"remaining absent", "RATE_LIMITED " + rateLimitJson(3600, {"remaining"}), false},
        {"remaining not whole", "RATE_LIMITED " + rateLimitJson(3600).replace("\"remaining\":0", "\"remaining\":0.5"),
         false},
        {"code of another type", "RATE_LIMITED " + rateLimitJson(3600).replace("\"DAILY_QUOTA\"", "7"), false},
        {"text after the object", "RATE_LIMITED " + rateLimitJson(3600) + " then {x}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr incoming = backendFailure(c.description);
        const std::exception_ptr result = GroqService::mapRateLimitError(incoming);
        if (c.mapped) {
            EXPECT_EQ(messageOf(result), "Daily limit reached. Resets in 1 hour.");
        } else {
            // Pointer equality asks for the very same exception object, not for a copy with the
            // same text.
            EXPECT_EQ(result, incoming);
        }
    }
}

TEST(GroqServiceRateLimitMapping, aFailureThatIsNoFolivoErrorIsReadByItsWhatText)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    // A plain runtime_error has no FolivoError message, so the marker and the object are found in
    // its what() text. 60 seconds ahead reads as 1 minute.
    const auto incoming = std::make_exception_ptr(std::runtime_error(("RATE_LIMITED " + rateLimitJson(60)).toStdString()));
    EXPECT_EQ(messageOf(GroqService::mapRateLimitError(incoming)), "Daily limit reached. Resets in 1 minute.");
    // A thrown int carries no text to search, so it is handed back as it came.
    const auto unknown = std::make_exception_ptr(42);
    EXPECT_EQ(GroqService::mapRateLimitError(unknown), unknown);
}

// The time is cut down to whole units, not rounded: 3 * 3600 - 1 seconds is 2 hours, 90 seconds is
// 1 minute, and 2 days with 5 hours is 2 days. Times in the past end in "ago".
TEST(RateLimitInfoTest, resetDescriptionNamesTheLargestWholeUnitAhead)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    const double now = double(clock.now().toMSecsSinceEpoch());
    const struct
    {
        double offsetSeconds;
        QString text;
    } cases[] = {
        {3 * 3600, "in 3 hours"},      {3 * 3600 - 1, "in 2 hours"},  {3600, "in 1 hour"},
        {90, "in 1 minute"},           {30, "in 30 seconds"},         {1, "in 1 second"},
        {0, "in 0 seconds"},           {2 * 86400 + 5 * 3600, "in 2 days"}, {-2 * 3600, "2 hours ago"},
        {0.4, "in 0 seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The reset time is in milliseconds since the epoch, so the offset in seconds is
        // multiplied by 1000; 0.4 becomes 400 ms, which still reads as 0 seconds.
        const RateLimitInfo info{"RATE_LIMITED", "m", now + c.offsetSeconds * 1000, 0, std::nullopt};
        EXPECT_EQ(info.resetDescription(), c.text);
    }
}
