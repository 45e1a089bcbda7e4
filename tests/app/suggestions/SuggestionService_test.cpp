/*
 * Runs the suggestion service inside the application state, with a real embedded backend and a
 * fake endpoint in place of the language model. A test starts monitoring a document, queues the
 * endpoint's replies, then triggers work by changing the text or by asking for an analysis, and
 * checks the open suggestions, the error, the time of the last analysis and the requests sent.
 * Much of the work ends asynchronously, so tests wait for a log line or a request before they
 * judge. The manual clock drives the cooldown, while the typing pause and reply delays run in real
 * time.
 */
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexUsers.h"
#include "app/llm/GroqService.h"
#include "app/state/ModelSettings.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/services/DocumentClassificationService.h"
#include "app/suggestions/services/SuggestionService.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Clock.h"
#include "platform/Log.h"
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

using namespace std::chrono_literals;

namespace {

const QString userId = QStringLiteral("user_suggestions");
// The prefix of the service's own log lines; logged and loggedStart put it in front, so the tests
// state only the message.
const QString writeBack = QStringLiteral("SuggestionService: ");

/// A text of n characters ending in a full stop.
QString sentenceOf(qsizetype n)
{
    // The length includes the full stop, so n must be at least 1: sentenceOf(99) is 98 letters and
    // the stop.
    return QString(n - 1, u'a') + u'.';
}

/// Two paragraphs with checkable claims, each long enough to be tracked.
const QString claims = QStringLiteral("The Eiffel Tower was built in 1889 and is located in Paris, according to the "
                                      "city archives.\n\nThe company was founded in 1998 and reported that revenue "
                                      "grew 40% to $2,000,000 last year.");
/// A paragraph of opinion without numbers or claims, long enough to be tracked.
const QString musing = QStringLiteral("I think quiet mornings are lovely and I feel calm when the kettle hums softly "
                                      "beside the window while rain falls.");
/// A journal entry the keyword rules classify as such.
const QString journal = QStringLiteral("Dear diary, today I woke early. I feel rested and I think the walk helped. "
                                       "My thoughts keep going back to the lake, and I realized I was happier there. "
                                       "I am grateful for the quiet and looking forward to the weekend with my "
                                       "sister, reflecting on the year.");

// Empty texts leave their key out altogether, so the parsed suggestion has no passage instead of
// an empty one. That matters because suggestions without a passage are kept when the text changes.
QJsonObject element(const QString &type, const QString &content, const QString &original = {},
                    const QString &replacement = {})
{
    QJsonObject object{{"type", type}, {"content", content}};
    if (!original.isEmpty())
        object.insert("originalText", original);
    if (!replacement.isEmpty())
        object.insert("replacementText", replacement);
    return object;
}

FakeChatEndpoint::Reply answer(const QJsonArray &elements)
{
    return FakeChatEndpoint::text(QString::fromUtf8(QJsonDocument(elements).toJson(QJsonDocument::Compact)));
}

// A set forgets order and repeats, so tests that depend on the number of suggestions check the
// size as well.
QSet<SuggestionType> typesOf(const QList<Suggestion> &suggestions)
{
    QSet<SuggestionType> types;
    for (const Suggestion &suggestion : suggestions)
        types.insert(suggestion.type);
    return types;
}

/// The application's state over an embedded backend whose language model is a fake endpoint, signed in as one
/// user, on a manual clock, with a short typing pause.
class SuggestionServiceTest : public LanguageModelStateFixture
{
protected:
    static constexpr auto pause = 40ms;

    // The two virtual functions are called from here and not from a constructor, so the overrides
    // in the derived fixtures take effect. The settings have to be complete before startState,
    // which receives them.
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        if (hasLanguageModel()) {
            settings.url = endpoint.url();
            settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
            settings.timeout = 5s;
        }
        // The settings are a shared object, so the switch is set for every test instead of being
        // carried over from an earlier one.
        ModelSettings::shared().setSuggestionsEnabled(true);
        startState(userId, settings,
                   AppStateOptions{.uploadDebounce = 10ms,
                                   .suggestionTiming = {.pauseThreshold = pause, .memoryFetchTimeout = memoryWait()}});
    }

    // Turned off by a derived fixture, which leaves the settings without an endpoint address and
    // model map.
    virtual bool hasLanguageModel() const { return true; }
    virtual std::chrono::milliseconds memoryWait() const { return 2s; }

    // Valid only after SetUp has started the state, because it dereferences the service held
    // there.
    SuggestionService &service() { return *suggestions(); }

    /// The system and user messages of a request to the endpoint.
    QString sentMessage(qsizetype request, qsizetype message) const
    {
        // Requests count from 0 over the whole test, and message 0 is the system prompt, message 1
        // the user's. A missing key gives an empty string in QJson, so a wrong message index fails
        // in the comparison and not here.
        return endpoint.requests()
            .at(request)
            .json()
            .value(QLatin1String("messages"))
            .toArray()
            .at(message)
            .toObject()
            .value(QLatin1String("content"))
            .toString();
    }

    /// Starts an analysis of the document that sets `done` when it ends; the task is kept until then.
    QCoro::Task<void> analysisMarkingDone(QUuid id, QString text, bool &done)
    {
        // The id and text are taken by value, so the coroutine owns them across the suspension.
        // The flag is a reference and must outlive the task.
        co_await service().analyzeDocument(id, text);
        done = true;
    }

    /// Analyses the document with the answer given and waits for the end.
    void analyze(const QUuid &id, const QString &text, const QJsonArray &elements)
    {
        // The reply has to be queued first, since runTask returns only after the request has been
        // answered.
        endpoint.enqueue(answer(elements));
        runTask(service().analyzeDocument(id, text));
    }

    // Needs the complete line, whereas loggedStart accepts any ending and suits messages whose
    // tail is not fixed.
    bool logged(const QString &line) const { return log.lines().contains(writeBack + line); }
    bool loggedStart(const QString &start) const
    {
        return std::any_of(log.lines().cbegin(), log.lines().cend(),
                           [&](const QString &line) { return line.startsWith(writeBack + start); });
    }

    // Members are built before SetUp runs, so the manual clock and the log capture are already in
    // place when the state starts. The order of declaration also has the installation end before
    // the clock itself is destroyed.
    ManualClock clock;
    ScopedClock installed{clock};
    LogCapture log;
    const QUuid first = Uuid::random();
    const QUuid second = Uuid::random();
};

/// The same with memories that never come in time: the wait for them is over before the backend can answer.
class SuggestionServiceSlowMemoriesTest : public SuggestionServiceTest
{
protected:
    std::chrono::milliseconds memoryWait() const override { return 0ms; }
};

/// The same without a language model on the backend.
class SuggestionServiceWithoutModelTest : public SuggestionServiceTest
{
protected:
    bool hasLanguageModel() const override { return false; }
};

// Monitoring.

TEST_F(SuggestionServiceTest, AnotherDocumentStartsFromNothingAndTheSameOneKeepsItsState)
{
    const QString text = claims;
    service().startMonitoring(first, text);
    analyze(first, text,
            {element("grammar", "Fix the verb.", "was built"), element("clarity", "Say who.", "The company")});
    ASSERT_EQ(service().suggestions().size(), 2);
    // Declining moves a suggestion from the open list to the declined one, so two open ones become
    // one of each.
    runTask(service().declineSuggestion(service().suggestions().first()));
    ASSERT_EQ(service().declinedSuggestions().size(), 1);
    ASSERT_TRUE(service().lastAnalysisTimestamp());

    // The same document id again: only the text is replaced. Both quoted passages still occur in
    // the longer text, so nothing else could remove a suggestion here.
    service().startMonitoring(first, text + QStringLiteral(" More."));
    EXPECT_EQ(service().suggestions().size(), 1);
    EXPECT_EQ(service().declinedSuggestions().size(), 1);
    EXPECT_TRUE(service().lastAnalysisTimestamp());
    EXPECT_EQ(service().currentContent(), text + QStringLiteral(" More."));

    // A new id resets everything that belongs to the former document, including the declined
    // suggestions and the tracked paragraphs.
    service().startMonitoring(second, musing);
    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_TRUE(service().declinedSuggestions().isEmpty());
    EXPECT_FALSE(service().lastAnalysisTimestamp());
    EXPECT_FALSE(service().lastError());
    EXPECT_EQ(service().currentDocumentId(), second);
    EXPECT_TRUE(paragraphTracker()->trackedParagraphs().isEmpty());
}

TEST_F(SuggestionServiceTest, StoppingMakesTheNextStartOfTheSameDocumentASwitch)
{
    service().startMonitoring(first, claims);
    analyze(first, claims, {element("grammar", "Fix the verb.", "was built")});
    ASSERT_EQ(service().suggestions().size(), 1);

    // Stopping forgets the current document id, so the next start has nothing to match against and
    // counts as a switch, even with the same id.
    service().stopMonitoring();
    EXPECT_FALSE(service().currentDocumentId());
    EXPECT_EQ(service().suggestions().size(), 1) << "the open suggestions stay until the next start";

    service().startMonitoring(first, claims);
    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_FALSE(service().lastAnalysisTimestamp());
}

TEST_F(SuggestionServiceTest, WithSuggestionsOffInTheSettingsMonitoringDoesNotStart)
{
    ModelSettings::shared().setSuggestionsEnabled(false);
    service().startMonitoring(first, claims);
    // Switched back on before the checks, so that a failing one cannot leave the shared setting
    // off.
    ModelSettings::shared().setSuggestionsEnabled(true);

    EXPECT_FALSE(service().currentDocumentId());
    // The start is given up before the text is taken over.
    EXPECT_TRUE(service().currentContent().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Suggestions globally disabled, skipping monitoring")));
}

TEST_F(SuggestionServiceTest, OnlyASwitchToAnotherDocumentDropsTheFormerDocumentsClassification)
{
    service().startMonitoring(first, journal);
    // An analysis classifies the document even when the answer holds no suggestions.
    analyze(first, journal, {});
    ASSERT_TRUE(classificationService()->classifications().contains(first));

    service().stopMonitoring();
    // Restarting the same document clears its suggestions, as the test above shows, but its
    // classification stays until another id takes over.
    service().startMonitoring(first, journal);
    EXPECT_TRUE(classificationService()->classifications().contains(first));

    service().startMonitoring(second, musing);
    EXPECT_FALSE(classificationService()->classifications().contains(first));
}

TEST(SuggestionServiceTypes, AllowedTypeNamesNameEveryTypeOnce)
{
    // An unknown document type allows every suggestion type, which makes it the way to get the
    // full list.
    const QStringList names =
        SuggestionService::allowedTypeNames(SuggestionService::allowedSuggestionTypes(DocumentType::unknown));
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()),
              (QSet<QString>{"grammar", "factCheck", "reference", "style", "clarity", "general"}));
    // The set comparison would hide a repeated name; the size of the list rules it out.
    EXPECT_EQ(names.size(), 6);
}

// Change handling.

struct CaretCase
{
    const char *name;
    QString text;
    qsizetype caret;
    bool finishes;
    friend void PrintTo(const CaretCase &c, std::ostream *out) { *out << c.name; }
};

// The fixture is no TestWithParam, so the parameter comes in through WithParamInterface as a
// second base.
class SuggestionServiceCaret : public SuggestionServiceTest, public ::testing::WithParamInterface<CaretCase>
{
};

TEST_P(SuggestionServiceCaret, OnlyTwoLineFeedsRightBeforeTheCaretFinishAParagraph)
{
    // Starting from an empty text makes the text of each case a change, since an unchanged one is
    // ignored.
    service().startMonitoring(first, QString());
    service().contentDidChange(GetParam().text, GetParam().caret);
    // Checked right after the call without waiting, because the double line feed is detected
    // within contentDidChange and logged before the length of the text matters.
    EXPECT_EQ(logged(QStringLiteral("Paragraph completion detected (double Enter)")), GetParam().finishes);
}

// The two code units before the caret must both be line feeds. In "Text.\n\nMore" these are units
// 5 and 6, so caret 7 finishes the paragraph and caret 6 does not yet. Carets below 2 have no two
// units before them, caret 9 lies beyond a text of 7 units, and a carriage return with a line feed
// is one line break, not two.
INSTANTIATE_TEST_SUITE_P(
    , SuggestionServiceCaret,
    ::testing::Values(CaretCase{"caretAtZero", QStringLiteral("\n\nText"), 0, false},
                      CaretCase{"caretAtOne", QStringLiteral("\n\nText"), 1, false},
                      CaretCase{"caretAfterTwoLineFeedsAtTheStart", QStringLiteral("\n\nText"), 2, true},
                      CaretCase{"caretAfterOneLineFeed", QStringLiteral("Text.\nMore"), 6, false},
                      CaretCase{"caretAfterTwoLineFeeds", QStringLiteral("Text.\n\nMore"), 7, true},
                      CaretCase{"caretBeforeTheSecondLineFeed", QStringLiteral("Text.\n\n"), 6, false},
                      CaretCase{"carriageReturnAndLineFeed", QStringLiteral("Text.\r\n"), 7, false},
                      CaretCase{"caretPastTheEnd", QStringLiteral("Text.\n\n"), 9, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct PauseCase
{
    const char *name;
    QString text;
    bool complete;
    friend void PrintTo(const PauseCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionServicePause : public ::testing::TestWithParam<PauseCase>
{
};

// The rule for a pause is weaker than the one for a double Enter: one line feed suffices, provided
// the paragraph before it ends in a sentence mark.
TEST_P(SuggestionServicePause, ASentenceMarkAndALineFeedFinishAParagraph)
{
    EXPECT_EQ(SuggestionService::isParagraphComplete(GetParam().text), GetParam().complete);
}

// The line feed must be the very last character, so a space typed after it means that writing goes
// on. Text made of white space alone has no sentence mark and never completes.
INSTANTIATE_TEST_SUITE_P(, SuggestionServicePause,
                         ::testing::Values(PauseCase{"fullStopAndLineFeed", QStringLiteral("Done.\n"), true},
                                           PauseCase{"questionMark", QStringLiteral("Done?\n"), true},
                                           PauseCase{"exclamationMark", QStringLiteral("Done!\n"), true},
                                           PauseCase{"noLineFeed", QStringLiteral("Done."), false},
                                           PauseCase{"spaceAfterTheLineFeed", QStringLiteral("Done.\n "), false},
                                           PauseCase{"noSentenceMark", QStringLiteral("Done\n"), false},
                                           PauseCase{"onlyWhiteSpace", QStringLiteral(" \n\n"), false},
                                           PauseCase{"empty", QString(), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SuggestionServiceTest, ThePauseCheckRunsAfterTheLastChangeAndAnUnchangedTextDoesNotRestartIt)
{
    service().startMonitoring(first, QString());
    // The text has a single line feed and the caret at its end, 11, so the double Enter rule does
    // not apply and the completion can come from the pause alone.
    service().contentDidChange(QStringLiteral("Short one.\n"), 11);
    EXPECT_TRUE(service().hasPendingPauseCheck());
    ASSERT_TRUE(waitUntil([&] { return !service().hasPendingPauseCheck(); }));
    EXPECT_TRUE(logged(QStringLiteral("Paragraph completion detected (pause after paragraph)")));

    // The same text again, as after a mere move of the caret, must not schedule another check.
    service().contentDidChange(QStringLiteral("Short one.\n"), 11);
    EXPECT_FALSE(service().hasPendingPauseCheck());
}

TEST_F(SuggestionServiceTest, WithoutALanguageModelToAskTypingDoesNoParagraphBookkeeping)
{
    GroqService withoutBackend;
    service().startMonitoring(first, QString());
    QString text = claims;
    // Two ways to have no model: no gateway at all, and a gateway that was given no backend.
    // Typing must do no tracking in either.
    for (GroqService *gateway : {static_cast<GroqService *>(nullptr), &withoutBackend}) {
        service().setGroq(gateway);
        // The added space makes the text differ from the last one; an unchanged text would be
        // ignored and the test would prove nothing.
        text += u' ';
        service().contentDidChange(text, text.size());
        EXPECT_TRUE(paragraphTracker()->trackedParagraphs().isEmpty()) << (gateway ? "no backend" : "no gateway");
        EXPECT_FALSE(paragraphTracker()->currentDocumentId());
    }

    service().setGroq(&groq());
    text += u' ';
    service().contentDidChange(text, text.size());
    // The claims text has two paragraphs, so the first change with a usable gateway catches up on
    // both.
    EXPECT_EQ(paragraphTracker()->trackedParagraphs().size(), 2) << "with a model to ask, typing is tracked";
    EXPECT_EQ(paragraphTracker()->currentDocumentId(), first);
}

// A suggestion is dropped when its original text no longer occurs in the document. One without a
// passage has nothing to lose and stays.
TEST_F(SuggestionServiceTest, AChangedTextDropsTheSuggestionsWhosePassageIsGone)
{
    const QString text = claims;
    service().startMonitoring(first, text);
    analyze(first, text,
            {element("grammar", "Fix the verb.", "was built in 1889"), element("general", "Add more."),
             element("style", "Shorter.", QStringLiteral("The company"))});
    ASSERT_EQ(service().suggestions().size(), 3);

    QString edited = text;
    // Only the passage of the grammar suggestion is rewritten; "The company" in the second
    // paragraph is untouched.
    edited.replace(QStringLiteral("was built in 1889"), QStringLiteral("was completed in 1889"));
    service().contentDidChange(edited, edited.size());

    EXPECT_EQ(typesOf(service().suggestions()), (QSet<SuggestionType>{SuggestionType::general, SuggestionType::style}));
}

struct LengthCase
{
    const char *name;
    qsizetype length;
    bool runs;
    friend void PrintTo(const LengthCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionServiceLength : public SuggestionServiceTest, public ::testing::WithParamInterface<LengthCase>
{
};

// The text is built to reach the wanted length in visible characters. For 100 there are 96
// letters, one accented letter, the full stop and two line feeds, which are 101 code units. For 99
// the code units come to exactly 100, so counting units would wrongly let that case through.
TEST_P(SuggestionServiceLength, AParagraphAnalysisNeedsAHundredCharacters)
{
    // Grapheme clusters count, not code units: an accented letter written decomposed is one character.
    const QString text = QString(GetParam().length - 4, u'a') + QStringLiteral("e\u0301.\n\n");
    service().startMonitoring(first, QString());
    service().contentDidChange(text, text.size());
    // Waiting for the pause check as well gives the case that must not run every chance to do so
    // before the log is read.
    ASSERT_TRUE(waitUntil([&] { return !service().hasPendingPauseCheck(); }));

    EXPECT_TRUE(logged(QStringLiteral("Paragraph completion detected (double Enter)")));
    // Completion is logged in both cases; only the step after it, the screening, depends on the
    // length.
    EXPECT_EQ(logged(QStringLiteral("Screening 1 unchecked paragraphs")), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(, SuggestionServiceLength,
                         ::testing::Values(LengthCase{"ninetyNine", 99, false}, LengthCase{"aHundred", 100, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SuggestionServiceTest, ParagraphsWithoutClaimsAreMarkedCheckedAndStartTheCooldown)
{
    // The upper-case copy makes the second paragraph a different text of the same kind, again
    // without a claim.
    const QString text = musing + QStringLiteral("\n\n") + musing.toUpper() + QStringLiteral("\n\n");
    service().startMonitoring(first, QString());
    service().contentDidChange(text, text.size());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("No significant claims found")); }));

    EXPECT_TRUE(paragraphTracker()->uncheckedParagraphs().isEmpty());
    // Screening alone starts the cooldown, although no request went out.
    EXPECT_EQ(service().lastAnalysisTimestamp(), clock.now());
    EXPECT_TRUE(endpoint.requests().isEmpty());

    // Sixty characters are enough for the new paragraph to be tracked, which takes at least 50.
    const QString more = text + musing.left(60) + QStringLiteral("\n\n");
    // One millisecond short of the cooldown of 45,000 ms, so the new paragraph is tracked but
    // stays unchecked.
    clock.advance(44'999);
    service().contentDidChange(more, more.size());
    EXPECT_TRUE(logged(QStringLiteral("Skipping paragraph analysis - cooldown active")));
    EXPECT_EQ(paragraphTracker()->uncheckedParagraphs().size(), 1);

    clock.advance(1);
    // Called directly, because the text is unchanged and contentDidChange would ignore it.
    runTask(service().analyzeCompletedParagraphs());
    EXPECT_TRUE(paragraphTracker()->uncheckedParagraphs().isEmpty()) << "at exactly 45 s it runs";
}

TEST_F(SuggestionServiceTest, WithNothingUncheckedNothingIsMarkedAndNoCooldownStarts)
{
    // Paragraphs under 50 characters are not tracked; together they pass the 100 of an analysis.
    const QString text = QStringLiteral("A short first paragraph of words.\n\nA short second one of words.\n\n"
                                        "And a short third one of words.\n\nA short fourth one to end.\n\n");
    // Makes sure that the length limit is passed, so that the missing paragraphs are what stops
    // the analysis.
    ASSERT_GE(text.size(), SuggestionService::minContentLength);
    service().startMonitoring(first, QString());
    service().contentDidChange(text, text.size());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("No unchecked paragraphs")); }));
    // The time is set only once there was something to screen; otherwise short paragraphs would
    // block the check of the next long one.
    EXPECT_FALSE(service().lastAnalysisTimestamp());
}

// Requests.

TEST_F(SuggestionServiceTest, ADoubleReturnAfterTwoClaimParagraphsSendsOneFactCheck)
{
    service().startMonitoring(first, QString());
    // Of the three elements the style one is not allowed in a fact check and is filtered out,
    // hence the count of 2 in the log line.
    endpoint.enqueue(answer(
        {element("factCheck", "It was completed in 1889.", "was built in 1889", "was completed in 1889"),
         element("style", "Livelier.", "reported that"), element("grammar", "Comma.", "last year", "last year,")}));
    const QString text = claims + QStringLiteral("\n\n");
    service().contentDidChange(text, text.size());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Fact-check generated 2 suggestions")); }));
    // The pause check after the same text finds the paragraphs checked and the cooldown running.
    ASSERT_TRUE(waitUntil([&] { return !service().hasPendingPauseCheck(); }));
    // Lets the event loop run a little longer than the typing pause of 40 ms, so that an unwanted
    // second request would arrive before the count.
    waitUntil([] { return false; }, 50ms);

    ASSERT_EQ(endpoint.requests().size(), 1);
    const QString sent = sentMessage(0, 1);
    EXPECT_TRUE(sent.startsWith(QStringLiteral("Fact-check the following text. Focus on verifying claims:\n\n---\n")));
    // Split at line feeds, field 0 is the first paragraph, field 1 the empty line and field 2 the
    // second paragraph. The claims go out joined by an empty line, apart from the whole document,
    // which follows as context.
    EXPECT_TRUE(sent.contains(claims.section(u'\n', 0, 0) + QStringLiteral("\n\n") + claims.section(u'\n', 2, 2)));
    EXPECT_TRUE(
        sent.endsWith(QStringLiteral("Document context for reference:\n---\n") + text + QStringLiteral("\n---")));
    EXPECT_TRUE(sentMessage(0, 0).startsWith(QStringLiteral("You are a fact-checking assistant")));
    EXPECT_EQ(typesOf(service().suggestions()),
              (QSet<SuggestionType>{SuggestionType::factCheck, SuggestionType::grammar}));
    EXPECT_EQ(service().lastAnalysisTimestamp(), clock.now());
    EXPECT_FALSE(service().isAnalyzing());
}

TEST_F(SuggestionServiceTest, AnEmptyFactCheckClearsOnlyTheSuggestionsOfTheRecheckedParagraphs)
{
    // Three paragraphs: one of opinion, which is screened out, and two with claims, which are
    // sent.
    const QString text = musing + QStringLiteral("\n\n") + claims;
    service().startMonitoring(first, text);
    analyze(first, text,
            {element("clarity", "Softer.", "quiet mornings"), element("grammar", "Tense.", "was built in 1889"),
             element("general", "No passage.")});
    ASSERT_EQ(service().suggestions().size(), 3);
    // The full analysis above started the cooldown too, so the fact check could not run before
    // these 45 seconds have passed.
    clock.advance(45'000);

    endpoint.enqueue(answer({}));
    const QString finished = text + QStringLiteral("\n\n");
    service().contentDidChange(finished, finished.size());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Fact-check generated 0 suggestions")); }));

    // The grammar suggestion lies in a paragraph that was checked again and found fine, so it
    // goes. The clarity one lies in the opinion paragraph, and the general one has no passage that
    // would tie it to any paragraph.
    EXPECT_EQ(typesOf(service().suggestions()),
              (QSet<SuggestionType>{SuggestionType::clarity, SuggestionType::general}));
    EXPECT_EQ(service().lastAnalysisTimestamp(), clock.now());
    EXPECT_TRUE(logged(QStringLiteral("2 paragraphs contain verifiable claims")));
}

TEST_F(SuggestionServiceTest, AParagraphEditedDuringTheFactCheckKeepsItsSuggestions)
{
    service().startMonitoring(first, claims);
    analyze(first, claims,
            {element("grammar", "Tense.", "was built in 1889"), element("clarity", "Which one?", "The company")});
    ASSERT_EQ(service().suggestions().size(), 2);
    clock.advance(45'000);

    FakeChatEndpoint::Reply slow = answer({});
    // The delay holds the reply back long enough for an edit to arrive while the fact check is
    // under way.
    slow.delayMs = 200;
    endpoint.enqueue(slow);
    const QString finished = claims + QStringLiteral("\n\n");
    service().contentDidChange(finished, finished.size());
    // The first request was the full analysis, so the fact check is the second.
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() == 2; }));
    QString edited = finished;
    // Changes the first paragraph but not the passage "was built in 1889", so the suggestion is
    // not already removed by the change itself.
    edited.replace(QStringLiteral("city archives"), QStringLiteral("town archives"));
    service().contentDidChange(edited, edited.size());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Fact-check generated 0 suggestions")); }));

    // The first paragraph is no longer found by the hash it was checked under; the second is.
    ASSERT_EQ(service().suggestions().size(), 1);
    // The clarity suggestion of the unchanged second paragraph was cleared by the empty result;
    // the one in the edited paragraph was not, as the result speaks about a text that is gone.
    EXPECT_EQ(service().suggestions().first().originalText, QStringLiteral("was built in 1889"));
}

TEST_F(SuggestionServiceTest, AJournalKeepsOnlyGrammarClarityAndGeneral)
{
    service().startMonitoring(first, journal);
    // One element of each type, so the filter alone decides that three of six remain.
    analyze(first, journal,
            {element("grammar", "a"), element("factCheck", "b"), element("reference", "c"), element("style", "d"),
             element("clarity", "e"), element("general", "f")});

    EXPECT_EQ(typesOf(service().suggestions()),
              (QSet<SuggestionType>{SuggestionType::grammar, SuggestionType::clarity, SuggestionType::general}));
    EXPECT_TRUE(logged(QStringLiteral("Document type 'Journal/Personal' - allowed: grammar, clarity, general")));
    EXPECT_TRUE(logged(QStringLiteral("Generated 3 suggestions (filtered from 6)")));
    // The classification shapes the system prompt as well as the filter applied to the answer.
    EXPECT_TRUE(sentMessage(0, 0).contains(QStringLiteral("This document appears to be journal/personal.\n")));
    EXPECT_EQ(sentMessage(0, 1), QStringLiteral("Analyze this document and provide improvement suggestions:\n\n---\n")
                                     + journal + QStringLiteral("\n---"));
    EXPECT_EQ(service().lastAnalysisTimestamp(), clock.now());
}

TEST_F(SuggestionServiceTest, VerdictsAreStoredAsPatternMemoriesThatTheNextPromptListsAndThatFilterALookAlike)
{
    service().startMonitoring(first, claims);
    analyze(first, claims,
            {element("grammar", "Use the past tense here.", "was built"),
             element("style", "Vary the opening of the sentence.", "The company")});
    ASSERT_EQ(service().suggestions().size(), 2);
    runTask(service().acceptSuggestion(service().suggestions().at(0)));
    // Index 0 again on purpose: accepting removed the grammar suggestion, so the style one has
    // moved up to the front.
    runTask(service().declineSuggestion(service().suggestions().at(0)));
    EXPECT_TRUE(service().suggestions().isEmpty());

    // The memories come back newest first, so the decline is at 0 and the acceptance before it at
    // 1.
    const QList<MemoryResponse> memories = runTask(ConvexUsers::getMemories(*convex, 10, QStringLiteral("pattern")));
    ASSERT_EQ(memories.size(), 2);
    EXPECT_EQ(memories.at(1).content, QStringLiteral("Suggestion accepted: [grammar] Use the past tense here."));
    // An acceptance is stored with more confidence, 0.8, than a decline with 0.6.
    EXPECT_EQ(memories.at(1).confidence, 0.8);
    EXPECT_EQ(memories.at(0).content, QStringLiteral("Suggestion declined: [style] Vary the opening of the sentence."));
    EXPECT_EQ(memories.at(0).confidence, 0.6);
    for (const MemoryResponse &memory : memories) {
        EXPECT_EQ(memory.sourceDocumentId, Uuid::text(first));
        // Together with the line above this pins the upper-case spelling of the stored document
        // id.
        EXPECT_EQ(memory.sourceDocumentId, Uuid::text(first).toUpper());
    }

    clock.advance(60'000);
    analyze(first, claims,
            {element("style", "VARY the opening of THE sentence.", "reported that"),
             element("clarity", "Name the city.", "located in Paris")});
    const QString system = sentMessage(1, 0);
    EXPECT_TRUE(system.contains(QStringLiteral("\n\nRecent Writing Patterns:\n- Suggestion declined: [style] Vary the "
                                               "opening of the sentence.\n- Suggestion accepted: [grammar] Use the "
                                               "past tense here.\n")));
    // Declined suggestions are listed a second time with their passage in quotes, which the memory
    // entry does not carry.
    EXPECT_TRUE(system.contains(QStringLiteral("\n- [style] \"The company\": Vary the opening of the sentence.\n")));
    ASSERT_EQ(service().suggestions().size(), 1);
    EXPECT_EQ(service().suggestions().first().type, SuggestionType::clarity);
}

TEST_F(SuggestionServiceTest, AnalyzeWritingSendsTheProfileOfTheContextEngine)
{
    // One memory of each category; the prompt puts topic, style and project under separate
    // headings of the user profile.
    runTask(ConvexUsers::createMemory(*convex, {MemoryInput{QStringLiteral("tidal energy"), QStringLiteral("topic")},
                                                MemoryInput{QStringLiteral("Short, plain sentences."),
                                                            QStringLiteral("style")},
                                                MemoryInput{QStringLiteral("Harbour report"),
                                                            QStringLiteral("project")}}));
    service().startMonitoring(first, claims);
    analyze(first, claims, {element("grammar", "a")});

    EXPECT_TRUE(sentMessage(0, 0).contains(QStringLiteral("\nUser Profile:\nRecent Topics: tidal energy\nWriting "
                                                          "Style: Short, plain sentences.\nActive Projects: Harbour "
                                                          "report\n")))
        << sentMessage(0, 0).toStdString();
}

TEST_F(SuggestionServiceTest, OnlyTheFiftyLatestDeclinesAreRemembered)
{
    service().startMonitoring(first, claims);
    // arg() replaces every %1, so decline 1 reads "rephrase1 passage1 wholly1" and shares no word
    // with decline 2. Each call also makes a new id, so a repeated call can match only by content.
    const auto declined = [](int n) {
        Suggestion made;
        made.id = Uuid::random();
        made.type = SuggestionType::style;
        // No word in common with any other decline.
        made.content = QStringLiteral("rephrase%1 passage%1 wholly%1").arg(n);
        made.createdAt = QDateTime::currentDateTimeUtc();
        return made;
    };
    // One decline more than the list holds, so number 1 falls out and number 2 becomes the oldest.
    for (int n = 1; n <= 51; ++n)
        runTask(service().declineSuggestion(declined(n)));

    ASSERT_EQ(service().declinedSuggestions().size(), 50);
    EXPECT_EQ(service().declinedSuggestions().first().content, declined(2).content);
    // The filter returns what may still be shown: number 1 passes because it is forgotten, number
    // 2 is held back, which leaves one.
    EXPECT_EQ(service().filterDeclinedSuggestions({declined(1), declined(2)}).size(), 1)
        << "the first decline is forgotten, the second still filters";
}

// Memories only enrich the prompt. When they are late, the failure is logged, their section is
// missing from the system message, and the analysis goes on as usual.
TEST_F(SuggestionServiceSlowMemoriesTest, MemoriesThatComeTooLateAreLeftOutAndTheRequestStillGoes)
{
    service().startMonitoring(first, claims);
    analyze(first, claims, {element("grammar", "Fix the verb.", "was built")});

    EXPECT_TRUE(loggedStart(QStringLiteral("Failed to fetch memories - ")));
    ASSERT_EQ(endpoint.requests().size(), 1);
    EXPECT_FALSE(sentMessage(0, 0).contains(QStringLiteral("Recent Writing Patterns:")));
    EXPECT_EQ(service().suggestions().size(), 1);
}

TEST_F(SuggestionServiceTest, AReplyDelayedPastASwitchOfDocumentLandsNowhere)
{
    service().startMonitoring(first, claims);
    FakeChatEndpoint::Reply late = answer({element("grammar", "Late.", "was built")});
    late.delayMs = 300;
    endpoint.enqueue(late);
    bool done = false;
    // The task is held in a variable so that it stays alive while the test goes on in parallel
    // with it.
    auto running = analysisMarkingDone(first, claims, done);
    // The switch must happen between request and reply, so the test waits until the endpoint has
    // seen the request.
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() == 1; }));
    EXPECT_TRUE(service().isAnalyzing());

    service().startMonitoring(second, musing);
    // The switch ends the busy state at once, without waiting for the reply of the former
    // document.
    EXPECT_FALSE(service().isAnalyzing());
    ASSERT_TRUE(waitUntil([&] { return done; }));

    // The grammar suggestion in the late reply belongs to the first document and must not appear
    // under the second, nor may its arrival set an error or start a cooldown there.
    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_FALSE(service().lastError());
    EXPECT_FALSE(service().lastAnalysisTimestamp());
    EXPECT_EQ(service().currentContent(), musing);
    EXPECT_FALSE(service().isAnalyzing());
}

TEST_F(SuggestionServiceTest, AnAnalysisDoesNotSetTheTextBackOverANewerOne)
{
    service().startMonitoring(first, claims);
    FakeChatEndpoint::Reply slow = answer({});
    slow.delayMs = 200;
    endpoint.enqueue(slow);
    bool done = false;
    // The analysis holds the older text for as long as it runs; the user's change reaches the
    // service in the meantime.
    auto running = analysisMarkingDone(first, claims, done);
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() == 1; }));
    const QString newer = claims + QStringLiteral(" And more.");
    service().contentDidChange(newer, newer.size());
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_EQ(service().currentContent(), newer);
    // The document is still the same, so the result counts even though the text has moved on.
    EXPECT_TRUE(service().lastAnalysisTimestamp());
}

TEST_F(SuggestionServiceTest, AnUnreadableAnswerIsAnErrorThatKeepsTheSuggestionsAndStartsNoFactCheckCooldown)
{
    service().startMonitoring(first, claims);
    analyze(first, claims, {element("grammar", "Fix the verb.", "was built")});
    ASSERT_EQ(service().suggestions().size(), 1);

    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Sorry, I cannot help with that.")));
    runTask(service().analyzeDocument(first, claims));
    EXPECT_EQ(service().lastError(), QStringLiteral("Invalid response from analysis: no readable JSON array"));
    // An unreadable reply says nothing about the text, so the open suggestions are left alone;
    // compare a readable empty array, which would clear them.
    EXPECT_EQ(service().suggestions().size(), 1);

    // Switching documents also clears the error, so the wait below can only end with the error of
    // the new fact check.
    service().startMonitoring(second, QString());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Not JSON at all")));
    const QString text = claims + QStringLiteral("\n\n");
    service().contentDidChange(text, text.size());
    ASSERT_TRUE(waitUntil([&] { return service().lastError().has_value(); }));
    EXPECT_EQ(service().lastError(), QStringLiteral("Invalid response from analysis: no readable JSON array"));
    // Without a timestamp there is no cooldown, and the next finished paragraph can be checked
    // straight away.
    EXPECT_FALSE(service().lastAnalysisTimestamp());

    endpoint.enqueue(answer({}));
    runTask(service().analyzeDocument(second, text));
    // The next success removes the error of the failed request.
    EXPECT_FALSE(service().lastError()) << "a readable empty array is a success";
}

TEST_F(SuggestionServiceTest, ADocumentShorterThanAHundredCharactersIsNotAnalysed)
{
    // The limit is 100 characters, so 99 is the longest text that is turned away. This happens
    // before any request and leaves no time behind, so no cooldown starts.
    runTask(service().analyzeDocument(first, sentenceOf(99)));
    EXPECT_TRUE(logged(QStringLiteral("Content too short (99 chars)")));
    EXPECT_FALSE(service().lastAnalysisTimestamp());
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(SuggestionServiceWithoutModelTest, AnAnalysisWithoutALanguageModelShowsTheErrorAndStillStartsTheCooldown)
{
    service().startMonitoring(first, claims);
    // The text is long enough and monitoring is on, so the missing model is the one reason for the
    // failure.
    runTask(service().analyzeDocument(first, claims));

    EXPECT_EQ(service().lastError(), QStringLiteral("Groq service not configured. Please try again."));
    EXPECT_TRUE(loggedStart(QStringLiteral("Analysis failed - Groq service not configured.")));
    // Unlike an unreadable reply to a fact check, this failed analysis does set the time, so
    // paragraph checks pause for the cooldown.
    EXPECT_EQ(service().lastAnalysisTimestamp(), clock.now());
    EXPECT_FALSE(service().isAnalyzing());
}

} // namespace
