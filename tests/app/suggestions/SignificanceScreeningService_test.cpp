/*
 * Runs the screening service against a fake chat endpoint and checks which paragraphs go into a
 * request and what comes back for them. Paragraphs are gathered into one message up to a character
 * budget, and the single assessment in the reply is given to each paragraph included. Where the
 * model is unavailable, its reply unusable or a paragraph too long, the results come from built-in
 * rules instead. Further tests cover the cooldown between screenings and calls made while one is
 * still running.
 */
#include "app/suggestions/services/SignificanceScreeningService.h"

#include "llm-client/OnDeviceModel.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "app/suggestions/support/OnDeviceServiceTest.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
// A valid reply has all four properties. Its reasoning, "Dates.", tells a model result from one
// made by the rules, which write "Heuristic analysis".
const QString assessment = QStringLiteral(
    R"({"isSignificant": true, "claimCount": 2, "contentType": "factual_claim", "reasoning": "Dates."})");
const QString failureLine = QStringLiteral("SignificanceScreening: Foundation Models failed - ");

// The rules rate this text as significant, with two claims of type factual_claim; several tests
// rely on that.
const QString claim = QStringLiteral("The tower was built in 1889 and is the tallest structure in Paris.");
const QString opinion = QStringLiteral("I think the weather was nice all through the long summer.");
const QString recipe = QStringLiteral("Mix the flour and water, then leave the dough to rest a while.");

TrackedParagraph paragraph(qsizetype index, const QString &content)
{
    // Each range starts at 0 whatever the index, as these tests look only at index, content and
    // hash.
    return {index, content, ParagraphDiffTracker::hashOf(content), {0, Graphemes::count(content)}};
}

QString userMessageOf(const FakeChatEndpoint::Request &request)
{
    // Reads the second entry of the messages array. If it is missing, Qt's JSON classes yield an
    // empty string, so a test fails on the comparison instead of crashing.
    return request.json().value(u"messages").toArray().at(1).toObject().value(u"content").toString();
}

class ScreeningTest : public OnDeviceServiceTest<SignificanceScreeningService>
{
protected:
    QList<SignificanceResult> screen(const QList<TrackedParagraph> &paragraphs)
    {
        // Runs the coroutine to its result, so that tests can treat the screening as a plain call.
        return runTask(service->screenParagraphs(paragraphs));
    }
    qsizetype failureLines() const
    {
        return std::count_if(log.lines().cbegin(), log.lines().cend(),
                             [](const QString &line) { return line.startsWith(failureLine); });
    }
};

TEST_F(ScreeningTest, OneAssessmentAnswersForEveryIncludedParagraph)
{
    startAvailable();
    endpoint.enqueue(FakeChatEndpoint::text(assessment));
    const QList<TrackedParagraph> paragraphs{paragraph(0, opinion), paragraph(3, recipe)};
    const QList<SignificanceResult> results = screen(paragraphs);

    ASSERT_EQ(endpoint.requests().size(), 2) << "one listing, one generation";
    // Request 0 is the listing, so the generation is request 1. Each heading carries the
    // paragraph's own index, here 0 and 3, not its position in the list.
    EXPECT_EQ(userMessageOf(endpoint.requests().at(1)),
              QStringLiteral("Assess whether the following text contains factual claims worth fact-checking:\n\n"
                             "[PARAGRAPH 0]\n")
                  + opinion + QStringLiteral("\n\n[PARAGRAPH 3]\n") + recipe + QStringLiteral("\n\n"));
    EXPECT_EQ(results,
              (QList<SignificanceResult>{
                  {paragraphs.at(0).contentHash, true, 2, QStringLiteral("factual_claim"), QStringLiteral("Dates.")},
                  {paragraphs.at(1).contentHash, true, 2, QStringLiteral("factual_claim"), QStringLiteral("Dates.")}}));
}

TEST_F(ScreeningTest, ParagraphsBeyondTheBudgetAreLeftForLater)
{
    startAvailable();
    endpoint.enqueue(FakeChatEndpoint::text(assessment));
    // With heading and blank line its block is 14 + 2950 + 2 = 2966 characters and still fits. The
    // claim's block of 14 + 66 + 2 = 82 would bring the total to 3048, over the budget, so that
    // paragraph gets no result at all, not even one from the rules.
    const TrackedParagraph large = paragraph(0, QString(2950, u'a'));
    const QList<SignificanceResult> results = screen({large, paragraph(1, claim)});
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().paragraphHash, large.contentHash);
}

TEST_F(ScreeningTest, TheBudgetCountsCharactersNotCodeUnits)
{
    startAvailable();
    endpoint.enqueue(FakeChatEndpoint::text(assessment));
    // 1400 emoji of eight code units each: 11200 units, but a block of some 1420 characters.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QList<SignificanceResult> results =
        screen({paragraph(0, family.repeated(1400)), paragraph(1, family.repeated(1400))});
    // Two blocks of 14 + 1400 + 2 = 1416 characters fit together. The texts are equal and share a
    // hash, yet each paragraph gets its own result.
    EXPECT_EQ(results.size(), 2);
    EXPECT_EQ(results.first().reasoning, QStringLiteral("Dates."));
}

TEST_F(ScreeningTest, AParagraphTooLongForAnyRequestGetsTheRulesAndTheWalkGoesOn)
{
    startAvailable();
    endpoint.enqueue(FakeChatEndpoint::text(assessment));
    // 66 + 3000 = 3066 characters exceed the budget even alone. Leaving this paragraph for later
    // would never help, so the rules answer for it and the next paragraph is still sent to the
    // model.
    const TrackedParagraph huge = paragraph(0, claim + QString(3000, u'x'));
    const TrackedParagraph small = paragraph(1, recipe);
    const QList<SignificanceResult> results = screen({huge, small});

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0), (SignificanceResult{huge.contentHash, true, 2, QStringLiteral("factual_claim"),
                                                 QStringLiteral("Heuristic analysis")}));
    EXPECT_EQ(results.at(1).paragraphHash, small.contentHash);
    EXPECT_EQ(results.at(1).reasoning, QStringLiteral("Dates."));
    EXPECT_FALSE(userMessageOf(endpoint.requests().at(1)).contains(QStringLiteral("[PARAGRAPH 0]")));
}

TEST_F(ScreeningTest, OnlyAnOversizedParagraphMakesNoRequestButStartsTheCooldown)
{
    startAvailable();
    const TrackedParagraph huge = paragraph(0, QString(3100, u'x'));
    EXPECT_EQ(screen({huge}).size(), 1);
    EXPECT_EQ(endpoint.requests().size(), 1) << "the listing only";
    // A screening answered by the rules alone counts as one and sets the time from which the
    // cooldown runs.
    EXPECT_EQ(service->lastScreeningTime(), clock.now());
}

struct FailureCase
{
    const char *name;
    FakeChatEndpoint::Reply reply;
    friend void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }
};

// Takes the parameter through WithParamInterface because ScreeningTest already brings in the
// GoogleTest base class; TestWithParam would add it a second time.
class ScreeningFailure : public ScreeningTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ScreeningFailure, FallsBackToTheRulesForTheIncludedParagraphs)
{
    startAvailable();
    endpoint.enqueue(GetParam().reply);
    const QList<TrackedParagraph> paragraphs{paragraph(0, claim), paragraph(1, opinion)};
    const QList<SignificanceResult> results = screen(paragraphs);
    EXPECT_EQ(results, SignificanceScreeningService::heuristicScreen(paragraphs));
    ASSERT_EQ(results.size(), 2);
    // Spells out the values, since the comparison above would also pass if heuristicScreen itself
    // went wrong.
    EXPECT_EQ(results.at(0), (SignificanceResult{paragraphs.at(0).contentHash, true, 2, QStringLiteral("factual_claim"),
                                                 QStringLiteral("Heuristic analysis")}));
    // One line for the failed request, not one for each paragraph.
    EXPECT_EQ(failureLines(), 1);
    // The flag has to be cleared after a failure too, as a call made while it is set gets an empty
    // list.
    EXPECT_FALSE(service->isScreening());
}

FakeChatEndpoint::Reply slowly(FakeChatEndpoint::Reply reply)
{
    // Long enough for the service to give up before the otherwise valid reply arrives.
    reply.delayMs = 1000;
    return reply;
}

// Well-formed JSON is not enough: missingProperty lacks contentType, a claimCount of 11 lies
// outside the accepted range, and "rumour" is not an accepted type.
INSTANTIATE_TEST_SUITE_P(
    , ScreeningFailure,
    ::testing::Values(
        FailureCase{"prose", FakeChatEndpoint::text(QStringLiteral("These paragraphs hold claims."))},
        FailureCase{
            "missingProperty",
            FakeChatEndpoint::text(QStringLiteral(R"({"isSignificant": true, "claimCount": 2, "reasoning": "x"})"))},
        FailureCase{"countOutsideItsRange",
                    FakeChatEndpoint::text(QStringLiteral(
                        R"({"isSignificant": true, "claimCount": 11, "contentType": "opinion", "reasoning": "x"})"))},
        FailureCase{"unlistedContentType",
                    FakeChatEndpoint::text(QStringLiteral(
                        R"({"isSignificant": true, "claimCount": 1, "contentType": "rumour", "reasoning": "x"})"))},
        FailureCase{"serverError", FakeChatEndpoint::status(500, R"({"error": "overloaded"})")},
        FailureCase{"tooSlow", slowly(FakeChatEndpoint::text(assessment))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScreeningTest, ARemoteAddressIsNeverAsked)
{
    start(QUrl(QStringLiteral("http://192.0.2.7:%1").arg(endpoint.url().port())));
    // An address that is not local makes the model unavailable, so the rules answer.
    EXPECT_FALSE(service->isFoundationModelsAvailable());
    const QList<TrackedParagraph> paragraphs{paragraph(0, claim)};
    EXPECT_EQ(screen(paragraphs), SignificanceScreeningService::heuristicScreen(paragraphs));
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(ScreeningTest, CooldownRunsFromTheEndOfTheLastScreening)
{
    // Without an address the rules answer, so the test needs no replies.
    start(QUrl());
    EXPECT_TRUE(screen({}).isEmpty());
    EXPECT_FALSE(service->lastScreeningTime()) << "an empty list starts no cooldown";

    EXPECT_EQ(screen({paragraph(0, claim)}).size(), 1);
    // At 9999 the call is still refused, at 10000 it is accepted. The refused call must not
    // restart the cooldown, or the last one would come back empty too.
    clock.advance(9999);
    EXPECT_TRUE(screen({paragraph(0, recipe)}).isEmpty());
    clock.advance(1);
    EXPECT_EQ(screen({paragraph(0, recipe)}).size(), 1);
}

TEST_F(ScreeningTest, ACallWhileScreeningGetsNothingAtOnce)
{
    startAvailable();
    FakeChatEndpoint::Reply answer = FakeChatEndpoint::text(assessment);
    // Keeps the first screening waiting while the second call is made.
    answer.delayMs = 100;
    endpoint.enqueue(answer);
    QSignalSpy screening(service.get(), &SignificanceScreeningService::isScreeningChanged);
    // The task runs up to its first wait as soon as it is created, so the flag is already set on
    // the next line.
    QCoro::Task<QList<SignificanceResult>> first = service->screenParagraphs({paragraph(0, claim)});
    ASSERT_TRUE(service->isScreening());
    EXPECT_TRUE(screen({paragraph(1, recipe)}).isEmpty());
    EXPECT_EQ(runTask(std::move(first)).size(), 1);
    EXPECT_FALSE(service->isScreening());
    // One signal for the start and one for the end; the refused call emits none.
    EXPECT_EQ(screening.count(), 2);
}
} // namespace
