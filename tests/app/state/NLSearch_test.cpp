/*
 * Runs the document search service through a real gateway object on top of a fake backend, with
 * the clock held at one moment. A test scripts the backend's answer or failure, runs the search
 * task to its end, and then compares the returned picks, the remembered results and the recorded
 * states. The context tests instead read the text that travelled with the backend call, or build
 * it directly from documents. Progress messages are posted to the event loop, so tests that care
 * about them run the loop by hand at chosen moments.
 */
#include "app/backend/support/FakeBackend.h"

#include "Models/Document.h"
#include "app/backend/support/TestGateway.h"
#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "app/state/NLSearchError.h"
#include "app/state/NLSearchService.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClientError.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSignalSpy>

#include <memory>
#include <vector>

using State = NLSearchService::SearchState;
using Result = NLSearchService::AgenticSearchResult;

namespace {
const QString searchFunction = QStringLiteral("llm:agenticDocumentSearch");
const QString understanding = QStringLiteral("Understanding your request...");

// The id goes in as given, so a test can hand in text that is no UUID, and the confidence may lie
// outside 0 to 1.
QJsonObject entry(const QString &id, const QString &reason = QStringLiteral("r"), double confidence = 0.9)
{
    return {{"documentId", id}, {"reason", reason}, {"confidence", confidence}};
}

// Builds the error text of a spent limit: the code word, a space, then compact JSON. The reset
// lies 3 * 3600 * 1000 = 10,800,000 ms after now, so with the clock at noon it falls at 15:00 and
// the user should read "Resets in 3 hours."
QString rateLimitDescription(const QDateTime &now)
{
    const QJsonObject info{{"code", "RATE_LIMITED"},
                           {"message", "limit"},
                           {"resetsAt", double(now.toMSecsSinceEpoch() + 3 * 3600 * 1000)},
                           {"remaining", 0}};
    return "RATE_LIMITED " + QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
}

// One pass over the events already queued. Progress messages posted by the gateway reach the
// service here, which lets a test look at the state before and after their arrival.
void deliverPostedTasks()
{
    QCoreApplication::processEvents();
}
} // namespace

// Members are built in the order they are declared: the connector needs the backend, and the
// backend service needs the connector. Keep that order when adding one.
class NLSearchTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        // Both calls hand over plain pointers; the fixture stays the owner and has to outlive
        // their use.
        gateway->setConvexService(convex.get());
        search.configure(gateway.get());
        // Records the state as it is at each signal, so a test can compare the whole sequence and
        // not just the last value. Searches on another service object do not show up here.
        QObject::connect(&search, &NLSearchService::searchStateChanged, [this] { states.append(search.searchState()); });
    }

    void TearDown() override
    {
        convex.reset();
        // Objects handed to deleteLater() wait for an event loop that a finished test no longer
        // runs. Delivering their deletion now clears them before the base class tears down its
        // part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TempFoldersTest::TearDown();
    }

    // Makes a document in memory and writes its body to the file its URL names. The returned
    // pointer stays valid while later documents are added, because the vector moves its
    // unique_ptrs and not the documents. The file closes on return, so the text is there for the
    // search to read.
    Document *addDocument(const QString &title, const QString &body)
    {
        documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), title, QString(), QUuid(), 1,
                                                       std::nullopt));
        Document *document = documents.back().get();
        QFile file(document->fileURL().toLocalFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body.toUtf8());
        return document;
    }

    QList<Document *> list() const
    {
        QList<Document *> all;
        for (const auto &document : documents)
            all.append(document.get());
        return all;
    }

    // Expects exactly one backend action, so the context belongs to the search under test. With no
    // action it returns an empty string, and the test fails without indexing an empty list.
    QString onlyContextSent() const
    {
        const QList<BackendCall> actions = backend->callsOf(QStringLiteral("action"));
        EXPECT_EQ(actions.size(), 1);
        return actions.isEmpty() ? QString() : actions[0].args->value("documentContext").toString();
    }

    // Rate-limit texts and the dates of new documents are both checked against this moment.
    ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)};
    ScopedClock scopedClock{clock};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    FakeConnector connector{backend};
    std::shared_ptr<ConvexService> convex = makeTestGateway(QStringLiteral("local:test"), connector);
    std::unique_ptr<GroqService> gateway = std::make_unique<GroqService>();
    NLSearchService search;
    std::vector<std::unique_ptr<Document>> documents;
    QList<State> states;
};

TEST_F(NLSearchTest, withoutAGatewayFailsNotConfiguredAndChangesNothing)
{
    // The fixture's own service was configured in SetUp, so this case needs a fresh one.
    NLSearchService unconfigured;
    QSignalSpy stateChanges(&unconfigured, &NLSearchService::searchStateChanged);
    try {
        runTask(unconfigured.agenticSearch(QStringLiteral("q"), {}));
        FAIL() << "expected a failure";
    } catch (const NLSearchError &error) {
        EXPECT_EQ(error.kind(), NLSearchError::Kind::notConfigured);
        EXPECT_EQ(error.message(), "NLSearchService not configured. Call configure() first.");
    }
    // The refusal comes before any state is set: still idle, and not even a passing change was
    // signalled.
    EXPECT_EQ(unconfigured.searchState(), State::idle());
    EXPECT_EQ(stateChanges.size(), 0);
}

// The service holds the gateway without owning it. Once the gateway is destroyed the pointer reads
// null, one change is signalled, and a search fails as if nothing had been configured.
TEST_F(NLSearchTest, aGatewayThatGoesAwayIsForgottenAndAnnounced)
{
    QSignalSpy gatewayChanges(&search, &NLSearchService::groqServiceChanged);
    gateway.reset();
    EXPECT_EQ(search.groqService(), nullptr);
    EXPECT_EQ(gatewayChanges.size(), 1);
    EXPECT_THROW(runTask(search.agenticSearch(QStringLiteral("q"), {})), NLSearchError);
}

// Of four entries, "doc-1" is dropped because it is no UUID. The lower-case id still matches, the
// repeated id stays as a second pick, and the confidences 1.5 and -1 pass through unclamped.
TEST_F(NLSearchTest, keepsOnlyPicksWithAUuidInTheModelsOrderAndCompletes)
{
    const QUuid first = Uuid::random();
    const QUuid second = Uuid::random();
    backend->answer(searchFunction, QJsonArray{entry("doc-1"), entry(Uuid::text(first).toLower(), "why", 1.5),
                                               entry(Uuid::text(second), "again", -1),
                                               entry(Uuid::text(first), "repeat", 0.1)});

    const QList<Result> results = runTask(search.agenticSearch(QStringLiteral("trip notes"), {}));

    const QList<Result> expected{{first, "why", 1.5}, {second, "again", -1}, {first, "repeat", 0.1}};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(search.lastResults(), expected);
    EXPECT_EQ(search.searchState(), State::complete());
    EXPECT_EQ(backend->callsOf(QStringLiteral("action"))[0].args->value("query"), "trip notes");
}

TEST_F(NLSearchTest, anEmptyAnswerIsASuccessWithNoResults)
{
    backend->answer(searchFunction, QJsonArray{});

    EXPECT_TRUE(runTask(search.agenticSearch(QStringLiteral("q"), {})).isEmpty());

    EXPECT_TRUE(search.lastResults().isEmpty());
    EXPECT_EQ(search.searchState(), State::complete());
}

TEST_F(NLSearchTest, progressShowsWhileTheSearchWaitsAndALateMessageDoesNotUndoTheEnd)
{
    backend->answer(searchFunction, QJsonArray{entry(Uuid::text(Uuid::random()))});
    // Holding the login keeps the search waiting inside the gateway, which gives the test time to
    // see the states in between.
    backend->holdLogins = true;

    auto task = search.agenticSearch(QStringLiteral("q"), {});
    // The first state is set during the call itself, before the task is run; the next one needs a
    // pass of the event loop.
    EXPECT_EQ(search.searchState(), State::thinking(understanding));
    deliverPostedTasks();
    EXPECT_EQ(search.searchState(), State::thinking("Searching through documents..."));
    backend->releaseLogins();
    runTask(std::move(task));
    deliverPostedTasks(); // the gateway's "Found 1 document" arrives after the answer

    EXPECT_EQ(states, (QList<State>{State::thinking(understanding), State::thinking("Searching through documents..."),
                                    State::complete()}));
}

TEST_F(NLSearchTest, reportProgressShowsTheMessage)
{
    search.reportProgress(QStringLiteral("Reading titles"));
    // The repeated message leaves the state equal to what it was, so no second change is
    // signalled.
    search.reportProgress(QStringLiteral("Reading titles"));
    EXPECT_EQ(states, QList<State>{State::thinking("Reading titles")});
}

TEST_F(NLSearchTest, aGatewayFailureSetsTheErrorStateAndReachesTheCallerUnchanged)
{
    backend->answer(searchFunction, QJsonArray{entry(Uuid::text(Uuid::random()))});
    runTask(search.agenticSearch(QStringLiteral("first"), {}));
    // There must be a result to lose, or the empty list checked after the failure would prove
    // nothing.
    ASSERT_EQ(search.lastResults().size(), 1);
    backend->fail(searchFunction, std::make_exception_ptr(BackendClientError(rateLimitDescription(clock.now()))));

    try {
        runTask(search.agenticSearch(QStringLiteral("second"), {}));
        FAIL() << "expected a failure";
    } catch (const GroqError &error) {
        EXPECT_EQ(error.kind(), GroqError::Kind::rateLimited);
        // Checked inside the handler: the error state is already set when the exception reaches
        // the caller.
        EXPECT_EQ(search.searchState(), State::error("Daily limit reached. Resets in 3 hours."));
    }
    EXPECT_TRUE(search.lastResults().isEmpty());

    // Text without the rate-limit form keeps its type, BackendClientError, and is shown word for
    // word.
    backend->fail(searchFunction, std::make_exception_ptr(BackendClientError("Connection lost")));
    EXPECT_THROW(runTask(search.agenticSearch(QStringLiteral("third"), {})), BackendClientError);
    EXPECT_EQ(search.searchState(), State::error("Connection lost"));
}

TEST_F(NLSearchTest, theServiceMayGoAwayWhileTheGatewayWorks)
{
    const QUuid picked = Uuid::random();
    backend->answer(searchFunction, QJsonArray{entry(Uuid::text(picked))});
    backend->holdLogins = true;
    auto owned = std::make_unique<NLSearchService>();
    owned->configure(gateway.get());

    auto task = owned->agenticSearch(QStringLiteral("q"), {});
    // The task has started and waits for the login when its service is destroyed. It must still
    // finish with the picks, and the later event pass must not deliver progress to the destroyed
    // object.
    owned.reset();
    backend->releaseLogins();

    EXPECT_EQ(runTask(std::move(task)), (QList<Result>{{picked, "r", 0.9}}));
    deliverPostedTasks();
}

TEST_F(NLSearchTest, contextListsTheFirstFiftyDocumentsInListOrder)
{
    for (int i = 0; i < 60; ++i)
        addDocument(QStringLiteral("Doc %1").arg(i), QStringLiteral("body %1").arg(i));
    backend->answer(searchFunction, QJsonArray{});

    runTask(search.agenticSearch(QStringLiteral("q"), list()));

    const QString context = onlyContextSent();
    EXPECT_TRUE(context.startsWith("Available documents:\n\n---\nID: " + Uuid::text(documents[0]->id()) + "\n"));
    // Sixty documents go in, numbered 0 to 59, and fifty blocks come out, so Doc 49 is the last
    // one listed. Fifty blocks in a row meet at 49 joints.
    EXPECT_EQ(context.count("\nTitle: "), 50);
    EXPECT_EQ(context.count("---\n---\n"), 49); // blocks follow each other directly
    EXPECT_TRUE(context.contains("Title: Doc 49\n"));
    EXPECT_FALSE(context.contains("Title: Doc 50\n"));
    EXPECT_TRUE(context.endsWith("Preview: body 49...\n---\n"));
}

TEST_F(NLSearchTest, anEmptyListStillAsksTheGateway)
{
    backend->answer(searchFunction, QJsonArray{});
    runTask(search.agenticSearch(QStringLiteral("q"), {}));
    // Without documents the context is the heading alone, and the backend is still called once.
    EXPECT_EQ(onlyContextSent(), "Available documents:\n\n");
}

TEST_F(NLSearchTest, blockShowsIdTitleDatesAndAPreviewOfTwoHundredCharacters)
{
    // The dates are compared as US English text, so the default locale is set for the build of the
    // context and put back right after it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Document *short_ = addDocument(QStringLiteral("Greeting"), QStringLiteral("Hello\nworld"));
    // 199 letters and then emoji, each one user-perceived character of several code units.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The 199 letters and one family make 200 characters, so the second family and the tail are
    // cut. Each family is 8 UTF-16 units; a cut after 200 units would split its first surrogate
    // pair.
    Document *long_ = addDocument(QStringLiteral("Long"), QString(199, u'a') + family + family + QStringLiteral("tail"));
    Document *missing = addDocument(QStringLiteral("Gone"), QString());
    // A document whose file is gone stays in the list with an empty preview and does not fail the
    // search.
    QFile::remove(missing->fileURL().toLocalFile());

    const QString context = NLSearchService::buildDocumentContext({short_, long_, missing});
    QLocale::setDefault(QLocale::system());

    const QString date = QStringLiteral("Mar 5, 2024, "); // noon UTC: that day in nearly every time zone
    EXPECT_TRUE(context.contains("---\nID: " + Uuid::text(short_->id()) + "\nTitle: Greeting\nLast modified: " + date));
    EXPECT_TRUE(context.contains("\nCreated: " + date));
    // The line break in the body becomes a space, and the dots follow even a text that was not
    // shortened.
    EXPECT_TRUE(context.contains("\nPreview: Hello world...\n---\n"));
    EXPECT_TRUE(context.contains("\nPreview: " + QString(199, u'a') + family + "...\n---\n"));
    EXPECT_TRUE(context.contains("Title: Gone\n"));
    EXPECT_TRUE(context.endsWith("\nPreview: ...\n---\n"));
}
