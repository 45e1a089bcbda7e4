/*
 * Checks which profile notes an extraction writes, in what order and how often, for single
 * documents and for sweeps over several. Texts below 500 characters are measured locally and
 * longer ones go to the fake cloud endpoint, whose replies are queued first. Time comes from a
 * manual clock, so cooldowns pass without waiting. Gateways that inspect each write let a test
 * refuse one note, or sign the user out just as a note is being written; the backend's nodes then
 * show what landed.
 */
#include "app/backend/ConvexContext.h"
#include "app/backend/support/TestGateway.h"
#include "app/context/ContextExtractionService.h"
#include "app/context/WordNetLexicon.h"
#include "app/state/DocumentStorage.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "platform/Clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString userId = QStringLiteral("user_profile");

/// A backend service whose writes of one path fail, as a refused mutation would.
std::shared_ptr<ConvexService> refusingWritesOf(BackendConnector &connector, const QString &refusedPath)
{
    // The predicate outlives this call inside the gateway, so it captures the path by value. Only
    // an upsert of exactly this path is refused; all other calls go through.
    return makeRefusingGateway(QStringLiteral("local:"), connector,
                               [refusedPath](const QString &name, const ConvexArguments &args) {
                                   return name == QLatin1String("contextNodes:upsertNode")
                                          && args.value(QStringLiteral("path")) == ConvexValue(refusedPath);
                               });
}

class ProfileExtraction : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.apiKey = QStringLiteral("sk-backend");
        settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
        startState(userId, settings, AppStateOptions{});
        // This service is the fixture's own and not the one in the application state, so a test
        // can swap its backend or watch its writes.
        service.setConvexService(convex.get());
        service.setGroqService(&groq());
    }

    // Lists /writingStyle before /interests, and the expected lists follow that order. It reads
    // through the plain gateway, so a test's refusing or watching one does not affect the result.
    QStringList nodePaths()
    {
        QStringList paths;
        for (const ContextNodeResponse &node :
             runTask(ConvexContext::listChildren(*convex, QStringLiteral("/writingStyle"), 100)))
            paths.append(node.path);
        for (const ContextNodeResponse &node :
             runTask(ConvexContext::listChildren(*convex, QStringLiteral("/interests"), 100)))
            paths.append(node.path);
        return paths;
    }

    ManualClock clock;
    // Installs the manual clock while the fixture lives. Being members, both are built before
    // SetUp, so the state starts on manual time, and the declaration order removes the
    // installation before the clock itself goes.
    ScopedClock scopedClock{clock};
    WordNetLexicon lexicon;
    // The service gets a function that supplies the lexicon rather than the lexicon itself, so it
    // can be loaded late. The reference points to the member above, which is destroyed after the
    // service.
    ContextExtractionService service{[this]() -> const WordNetLexicon & { return lexicon; }};
    const QUuid document = QUuid::createUuid();
};

TEST_F(ProfileExtraction, fortyNineCharactersDoNothingAndStampNothing)
{
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(49, u'a')));
    EXPECT_TRUE(nodePaths().isEmpty());
    // The same document at the same moment: had the call with 49 characters started the cooldown,
    // this one with 50 would write nothing.
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(50, u'a')));
    EXPECT_EQ(nodePaths(), (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md"}));
}

TEST_F(ProfileExtraction, fiveHundredCharactersAskTheModelAndWriteNoHeuristicNotes)
{
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(499, u'a')));
    EXPECT_TRUE(endpoint.requests().isEmpty());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("no json")));
    // A new id is needed, because the 499-character text has just put `document` into its
    // cooldown.
    runTask(service.extractFromDocument(QUuid::createUuid(), QStringLiteral("Other"), QString(500, u'a')));
    ASSERT_EQ(endpoint.requests().size(), 1);
    const QJsonArray messages = endpoint.requests().first().json().value("messages").toArray();
    EXPECT_TRUE(messages.at(1).toObject().value("content").toString().contains("Document Title: Other"));
}

TEST_F(ProfileExtraction, theLexiconIsLoadedWhenTheFirstTextIsMeasuredAndOnce)
{
    int loads = 0;
    // Counts how often the service asks for the lexicon; it must not ask for a text too short to
    // be measured.
    ContextExtractionService counting{[&]() -> const WordNetLexicon & {
        ++loads;
        return lexicon;
    }};
    counting.setConvexService(convex.get());
    runTask(counting.extractFromDocument(document, QStringLiteral("Notes"), QString(49, u'a')));
    EXPECT_EQ(loads, 0);
    // Two texts measured side by side wait for the same load.
    QCoro::Task<void> first = counting.extractFromDocument(document, QStringLiteral("Notes"), QString(60, u'a'));
    // Started before the first task is awaited, so both extractions are open at once and share the
    // load instead of each asking for its own.
    QCoro::Task<void> second =
        counting.extractFromDocument(QUuid::createUuid(), QStringLiteral("Other"), QString(60, u'b'));
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(counting.extractFromDocument(QUuid::createUuid(), QStringLiteral("Third"), QString(60, u'c')));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(nodePaths(), (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md"}));
}

TEST_F(ProfileExtraction, aDocumentIsLookedAtOnceInThreeHundredSeconds)
{
    const QString text(60, u'a');
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), text));
    // Overwrites the tone note with a marker. An extraction that runs replaces the marker and a
    // skipped one leaves it, so the content tells which happened.
    runTask(ConvexContext::upsertNode(*convex, "/writingStyle/tone.md", "/writingStyle", "document", "Writing Tone",
                                      "cleared"));
    clock.advance(299'000);
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), text));
    EXPECT_EQ(runTask(ConvexContext::getByPath(*convex, "/writingStyle/tone.md"))->content, QStringLiteral("cleared"));
    // This brings the clock to exactly 300 s after the first look: at 299 s the document was still
    // skipped, at 300 s it is read again.
    clock.advance(1'000);
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), text));
    EXPECT_NE(runTask(ConvexContext::getByPath(*convex, "/writingStyle/tone.md"))->content, QStringLiteral("cleared"));
}

TEST_F(ProfileExtraction, aFailedProfileWriteLeavesTheLaterNotesUnwritten)
{
    const std::shared_ptr<ConvexService> refusing =
        refusingWritesOf(*connector, QStringLiteral("/writingStyle/profile.md"));
    service.setConvexService(refusing.get());
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(80, u'a')));
    // The profile is written before the tone, and its failure ends the run, so the tone note is
    // missing as well although its own write was not refused.
    EXPECT_TRUE(nodePaths().isEmpty());
}

// Reading the gone service for the next note is a use-after-free: the sanitizer build reports it where a plain
// build may read the freed memory and stop by chance.
TEST_F(ProfileExtraction, aServiceGoneWhileAWriteWaitsWritesNoMoreNotes)
{
    // Held by pointer so that the write predicate below can destroy the service in the middle of
    // its own extraction.
    auto leaving = std::make_unique<ContextExtractionService>([this]() -> const WordNetLexicon & { return lexicon; });
    int writes = 0;
    const std::shared_ptr<ConvexService> watching =
        makeRefusingGateway(QStringLiteral("local:"), *connector, [&](const QString &name, const ConvexArguments &) {
            if (name == QLatin1String("contextNodes:upsertNode") && ++writes == 1)
                leaving.reset(); // as a sign-out would, while the first note is on its way
            // Refuses nothing: the first note still goes through, which is why the profile is
            // expected in the backend.
            return false;
        });
    leaving->setConvexService(watching.get());
    runTask(leaving->extractFromDocument(document, QStringLiteral("Notes"), QString(80, u'a')));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(nodePaths(), QStringList{"/writingStyle/profile.md"});
}

// A sweep over several documents ends when its user signs out: the documents after it are not read for whoever signs
// in next.
TEST_F(ProfileExtraction, aSweepEndsWhenItsUserSignsOut)
{
    setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
    service.setDefaults(defaults.get());
    QList<Document *> documents{createDocument(QStringLiteral("First"), QString(80, u'a')),
                                createDocument(QStringLiteral("Second"), QString(90, u'b'))};
    // The update times are set from the manual clock, 10 s back, so both documents count as
    // changed when the sweep starts.
    for (Document *document : documents)
        document->setUpdatedAt(clock.now().addSecs(-10));
    int writes = 0;
    const std::shared_ptr<ConvexService> watching =
        makeRefusingGateway(QStringLiteral("local:"), *connector, [&](const QString &name, const ConvexArguments &) {
            if (name == QLatin1String("contextNodes:upsertNode") && ++writes == 1)
                service.forgetUser(); // as a sign-out does, while the first document's note is on its way
            return false;
        });
    service.setConvexService(watching.get());

    runTask(service.extractFromDocuments(documents));

    // A measured text normally brings two notes, profile and tone. One write in all means that
    // neither the first document's tone nor anything of the second followed the sign-out.
    EXPECT_EQ(writes, 1) << "the second document's note went to the next user";
}

TEST_F(ProfileExtraction, aFailedVocabularyWriteStillWritesTheTopics)
{
    const std::shared_ptr<ConvexService> refusing =
        refusingWritesOf(*connector, QStringLiteral("/writingStyle/vocabulary.md"));
    service.setConvexService(refusing.get());
    // Both lists are filled, so two notes are due, while the empty style notes add nothing to the
    // profile. Unlike a failed profile write, a failed vocabulary write does not stop the notes
    // after it.
    endpoint.enqueue(FakeChatEndpoint::text(
        QStringLiteral("{\"vocabularyPreferences\": [\"x\"], \"topicInterests\": [\"tides\"], \"styleNotes\": \"\"}")));
    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(600, u'a')));
    EXPECT_EQ(nodePaths(), QStringList{"/interests/topics.md"});
}

TEST_F(ProfileExtraction, aSweepTakesOnlyDocumentsUpdatedSinceTheLastOneAndAtMostTwentyModelRequests)
{
    setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
    service.setDefaults(defaults.get());
    QList<Document *> documents;
    for (int i = 0; i < 21; ++i) {
        // 500 characters is the shortest text that goes to the model, so each of the 21 documents
        // would cost a request, one more than a sweep may make.
        documents.append(createDocument(QStringLiteral("Long %1").arg(i), QString(500, u'a')));
        documents.last()->setUpdatedAt(clock.now().addSecs(-10));
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("{}")));
    }
    runTask(service.extractFromDocuments(documents));
    EXPECT_EQ(endpoint.requests().size(), 20);

    // 600 s is well past the 300 s cooldown, so in this sweep only the update times can keep the
    // 20 documents already read from being read again.
    clock.advance(600'000);
    // One reply is still queued from the first sweep. The replies are all the same, so it does not
    // matter which of them a request takes.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("{}")));
    runTask(service.extractFromDocuments(documents));
    ASSERT_EQ(endpoint.requests().size(), 21) << "the document the first sweep had no request left for";
    EXPECT_TRUE(QJsonDocument(endpoint.requests().last().json()).toJson().contains("Long 20"));

    clock.advance(600'000);
    runTask(service.extractFromDocuments(documents));
    EXPECT_EQ(endpoint.requests().size(), 21) << "nothing changed since the sweep";

    clock.advance(1'000);
    // The only document updated since the last sweep, so the count rises by exactly one, from 21
    // to 22.
    documents.first()->setUpdatedAt(clock.now());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("{}")));
    runTask(service.extractFromDocuments(documents));
    EXPECT_EQ(endpoint.requests().size(), 22);
}

// A document changed again within 300 s of being left is not read then; the sweep leaves it for the next sweep,
// which reads the changed text. A document whose text the leave did read counts as done.
TEST_F(ProfileExtraction, aSweepLeavesADocumentChangedWithinItsCooldownToTheNextSweep)
{
    setCurrentUser(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt});
    service.setDefaults(defaults.get());
    Document *changed = createDocument(QStringLiteral("Changed"), QString(500, u'a'));
    Document *unchanged = createDocument(QStringLiteral("Unchanged"), QString(500, u'b'));
    for (Document *left : {changed, unchanged}) {
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("{}")));
        // Passes each document the text it was created with, so what was read matches what is
        // stored until the change below.
        runTask(service.extractFromDocument(left->id(), left->title(), QString(500, left == changed ? u'a' : u'b')));
    }
    ASSERT_EQ(endpoint.requests().size(), 2);

    clock.advance(10'000);
    DocumentStorage::shared().write(QString(600, u'c'), *changed);
    // Writes are finished in the background, so this waits for the new text to be stored before a
    // sweep can read it.
    DocumentStorage::shared().writer().finishAll();
    changed->setUpdatedAt(clock.now());
    runTask(service.extractFromDocuments({changed, unchanged}));
    EXPECT_EQ(endpoint.requests().size(), 2) << "both are in their cooldown";

    // 310 s have now passed since both were left, so neither is held back by its cooldown. Only
    // one reply is queued, as only the changed document still has unread text.
    clock.advance(300'000);
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("{}")));
    runTask(service.extractFromDocuments({changed, unchanged}));
    ASSERT_EQ(endpoint.requests().size(), 3);
    const QByteArray sent = QJsonDocument(endpoint.requests().last().json()).toJson();
    EXPECT_TRUE(sent.contains("Document Title: Changed"));
    // The stored text was 'a' before the change, so finding 'c' shows that the sweep read the new
    // version.
    EXPECT_TRUE(sent.contains("ccccc"));
}

} // namespace

namespace {
struct SignOutCase
{
    const char *name;
    qsizetype length;   // below 500 characters the notes are measured here; from 500 the model reads the text
    QString modelReply; // for a text the model reads
    QString firstNote;  // the note on its way when the user signs out
};

// Adds the case parameter to the profile fixture, so both roads run against the same service,
// clock and backend.
class SignOutDuringExtraction : public ProfileExtraction, public ::testing::WithParamInterface<SignOutCase>
{
};
} // namespace

// The user signs out while the notes of his text are being written: the note on its way lands, no later one does,
// so that none reaches whoever signs in next.
TEST_P(SignOutDuringExtraction, writesNoNoteAfterTheUserSignedOut)
{
    const SignOutCase &row = GetParam();
    int writes = 0;
    const std::shared_ptr<ConvexService> watching =
        makeRefusingGateway(QStringLiteral("local:"), *connector, [&](const QString &name, const ConvexArguments &) {
            // Counts only note writes and acts on the first of them. The call then goes through,
            // so the note under way lands and any later one would raise the count above 1.
            if (name == QLatin1String("contextNodes:upsertNode") && ++writes == 1)
                service.forgetUser(); // as a sign-out does, while the first note is on its way
            return false;
        });
    service.setConvexService(watching.get());
    // A measured text asks no model, so its row has no reply to queue.
    if (!row.modelReply.isEmpty())
        endpoint.enqueue(FakeChatEndpoint::text(row.modelReply));

    runTask(service.extractFromDocument(document, QStringLiteral("Notes"), QString(row.length, u'a')));

    EXPECT_EQ(writes, 1);
    EXPECT_EQ(nodePaths(), QStringList{row.firstNote});
}

// Each row must have a second note due, or stopping after the first would prove nothing. The 80
// measured characters would bring the tone after the profile, and the model's reply would bring
// topics after the vocabulary.
INSTANTIATE_TEST_SUITE_P(
    Roads, SignOutDuringExtraction,
    ::testing::Values(SignOutCase{"Measured", 80, QString(), QStringLiteral("/writingStyle/profile.md")},
                      SignOutCase{"ReadByTheModel", 600,
                                  QStringLiteral("{\"vocabularyPreferences\": [\"x\"], \"topicInterests\": "
                                                 "[\"tides\"], \"styleNotes\": \"\"}"),
                                  QStringLiteral("/writingStyle/vocabulary.md")}),
    [](const ::testing::TestParamInfo<SignOutCase> &info) { return std::string(info.param.name); });
