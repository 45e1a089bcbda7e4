/*
 * Drives the command bar's state object and its selection facade through their public calls and
 * checks the values and Qt signals that result. In the state tests startQuery returns an id, and
 * the later streaming, tool status, loading, completion and failure calls pass it back, which lets
 * the state tell the current request from a replaced one. The facade tests build a
 * NotificationCenter first, since the facade is constructed on it, then work on the result list,
 * the selected index and the search query.
 */
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
// Gives each answer a fresh random id, because responses compare by id alone and two answers
// sharing one would count as the same.
ChatResponse answer(const QString &text)
{
    return {Uuid::random(), text, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()};
}

// Tool status and streaming text are set before completion, so the final checks prove they were
// cleared and not merely left at their initial values.
TEST(CommandBarState, CompletingRecordsTheExchangeAndClearsTheRequest)
{
    CommandBarState state;
    const quint64 id = state.startQuery(QStringLiteral("hello"));
    state.updateToolStatus(id, QStringLiteral("Working..."));
    state.updateStreamingText(id, QStringLiteral("Hi"));
    const ChatResponse response = answer(QStringLiteral("Hi there"));
    state.completeQuery(id, response);
    // An assertion that stops the test, since first() must not be called on an empty list.
    ASSERT_EQ(state.chatHistory().size(), 1);
    EXPECT_EQ(state.chatHistory().first().userMessage, QStringLiteral("hello"));
    EXPECT_EQ(state.chatHistory().first().response, response);
    EXPECT_EQ(state.currentResponse(), response);
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.streamingText(), QString());
    EXPECT_EQ(state.toolStatus(), std::nullopt);
    EXPECT_EQ(state.currentUserMessage(), std::nullopt);
}

// After a reset there is no question left to pair with the answer, so nothing enters the history.
// The id is still accepted because no newer request has begun.
TEST(CommandBarState, AnswerAfterResetBecomesCurrentWithoutHistory)
{
    CommandBarState state;
    const quint64 id = state.startQuery(QStringLiteral("first"));
    state.reset();
    state.completeQuery(id, answer(QStringLiteral("late")));
    EXPECT_TRUE(state.chatHistory().isEmpty());
    EXPECT_EQ(state.currentResponse()->text, QStringLiteral("late"));
}

TEST(CommandBarState, AnOlderRequestNeverLandsOnTheNewQuestion)
{
    CommandBarState state;
    const quint64 older = state.startQuery(QStringLiteral("old question"));
    state.reset();
    const quint64 newer = state.startQuery(QStringLiteral("new question"));
    // Three kinds of late write arrive under the older id, and each must be dropped: the new
    // request stays loading, its streaming text stays empty and its question is kept.
    state.updateStreamingText(older, QStringLiteral("old words"));
    state.setLoading(older, false);
    state.completeQuery(older, answer(QStringLiteral("old answer")));
    EXPECT_TRUE(state.isLoading());
    EXPECT_EQ(state.streamingText(), QString());
    EXPECT_EQ(state.currentUserMessage(), QStringLiteral("new question"));
    EXPECT_TRUE(state.chatHistory().isEmpty());
    // The newer id must still work after the dropped writes, giving one history entry that holds
    // its own answer.
    state.completeQuery(newer, answer(QStringLiteral("new answer")));
    ASSERT_EQ(state.chatHistory().size(), 1);
    EXPECT_EQ(state.chatHistory().first().response.text, QStringLiteral("new answer"));
}

// A failure is stored as a response with its error set and empty text, and it enters the history
// just as a completed answer does.
TEST(CommandBarState, FailingGivesAnErrorResponse)
{
    CommandBarState state;
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.failQuery(id, QStringLiteral("Broken"));
    EXPECT_EQ(state.currentResponse()->error, QStringLiteral("Broken"));
    EXPECT_EQ(state.currentResponse()->text, QString());
    EXPECT_EQ(state.chatHistory().size(), 1);
}

TEST(CommandBarState, StartKeepsTheShownAnswerAndResetRestoresEverything)
{
    CommandBarState state;
    for (int index = 0; index < 25; ++index) {
        const quint64 id = state.startQuery(QStringLiteral("q%1").arg(index));
        state.completeQuery(id, answer(QStringLiteral("a%1").arg(index)));
    }
    EXPECT_EQ(state.chatHistory().size(), 25);
    EXPECT_EQ(state.chatHistory().first().userMessage, QStringLiteral("q0"));
    // Starting a request leaves the last answer, a24, on show until another one arrives. It also
    // leaves a question pending, which the reset below has to discard.
    state.startQuery(QStringLiteral("next"));
    EXPECT_EQ(state.currentResponse()->text, QStringLiteral("a24"));
    state.setHistoryExpanded(true);
    state.reset();
    EXPECT_TRUE(state.chatHistory().isEmpty());
    EXPECT_FALSE(state.isHistoryExpanded());
    EXPECT_FALSE(state.hasContent());
    EXPECT_FALSE(state.hasResponse());
}

// The spies are attached before startQuery, so the single loading signal is the one from the start
// itself. Setting loading to true again, or writing empty text over empty text, adds none.
TEST(CommandBarState, EqualWritesReportNothing)
{
    CommandBarState state;
    QSignalSpy loading(&state, &CommandBarState::isLoadingChanged);
    QSignalSpy streaming(&state, &CommandBarState::streamingTextChanged);
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.setLoading(id, true);
    state.updateStreamingText(id, QString());
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(streaming.count(), 0);
}
TEST(ChatRecords, ResponsesAreTheSameByIdAlone)
{
    const QUuid id = Uuid::random();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ChatResponse first{id, QStringLiteral("One"), std::nullopt, std::nullopt, now};
    // Text, error and time all differ here, yet the shared id makes the two equal. The next check
    // turns this round: same text and time, different id, not equal.
    EXPECT_EQ(first, (ChatResponse{id, QStringLiteral("Two"), std::nullopt, QStringLiteral("e"), now.addSecs(5)}));
    EXPECT_NE(first, (ChatResponse{Uuid::random(), QStringLiteral("One"), std::nullopt, std::nullopt, now}));
}

TEST(CommandBarState, ANewAnswerWithTheSameIdIsNoChange)
{
    CommandBarState state;
    const ChatResponse answer{Uuid::random(), QStringLiteral("a"), std::nullopt, std::nullopt, {}};
    state.completeQuery(state.startQuery(QStringLiteral("q")), answer);
    // Attached after the first completion so that its signal is not counted. The second startQuery
    // runs while the spy listens, so it must not report a changed response either.
    QSignalSpy current(&state, &CommandBarState::currentResponseChanged);
    ChatResponse edited = answer;
    edited.text = QStringLiteral("b");
    state.completeQuery(state.startQuery(QStringLiteral("q")), edited);
    EXPECT_EQ(current.count(), 0);
}

KorvexCommandDefinition command(const char *id)
{
    return {QLatin1String(id), QLatin1String(id), QString(), QString(), {}, std::nullopt};
}

// A start at or beyond rows stands for a selection left behind when the list shrank, or for an
// empty list.
struct SelectionCase
{
    const char *name;
    int rows;
    int start;
    bool down;
    int expected;
};

class FacadeSelection : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(FacadeSelection, WrapsAtBothEndsAndComesBackIntoRange)
{
    const SelectionCase &row = GetParam();
    NotificationCenter center;
    KorvexCommandFacade facade(center);
    const auto rows = [](int count) { return QList<CommandResultType>(count, command("c")); };
    // The selection is brought to the start over a list long enough, which then becomes the case's list.
    facade.setResults(rows(std::max(row.rows, row.start + 1)));
    // With a start of 7 the list has 8 rows, so seven moves end on index 7 without wrapping.
    for (int step = 0; step < row.start; ++step)
        facade.moveSelectionDown();
    // Replacing the list must leave the index where it was, even past the new end; the shrunk
    // cases depend on it.
    facade.setResults(rows(row.rows));
    QSignalSpy moved(&facade, &KorvexCommandFacade::selectedIndexChanged);
    row.down ? facade.moveSelectionDown() : facade.moveSelectionUp();
    EXPECT_EQ(facade.selectedIndex(), row.expected);
    // A signal is expected just when the index really changes, so moving in an empty list reports
    // nothing.
    EXPECT_EQ(moved.count(), row.expected == row.start ? 0 : 1);
}

// The expected values follow modular steps: with 3 rows, down from 7 gives 8 mod 3 = 2, up from 7
// gives 6 mod 3 = 0, and up from 0 wraps to 2.
INSTANTIATE_TEST_SUITE_P(
    Moves, FacadeSelection,
    ::testing::Values(SelectionCase{"emptyDown", 0, 0, true, 0}, SelectionCase{"emptyUp", 0, 0, false, 0},
                      SelectionCase{"downFromFirst", 3, 0, true, 1}, SelectionCase{"downFromLast", 3, 2, true, 0},
                      SelectionCase{"upFromFirst", 3, 0, false, 2}, SelectionCase{"upFromSecond", 3, 1, false, 0},
                      SelectionCase{"downPastAShrunkList", 3, 7, true, 2},
                      SelectionCase{"upPastAShrunkList", 3, 7, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KorvexCommandFacade, QueriesArePostedEveryTimeAndKeptOnce)
{
    NotificationCenter center;
    KorvexCommandFacade facade(center);
    QStringList queries;
    center.observe(CommandBarNotifications::queryChanged, &center, [&](const Notification &notification) {
        queries.append(notification.userInfo.value(QStringLiteral("query")).toString());
    });
    QSignalSpy kept(&facade, &KorvexCommandFacade::searchQueryChanged);
    facade.updateQuery(QStringLiteral("plan"));
    facade.updateQuery(QStringLiteral("plan"));
    // No event loop runs before this check, so the notifications must be delivered during
    // updateQuery itself. The repeated text is posted again but signalled as a change once.
    EXPECT_EQ(queries, (QStringList{QStringLiteral("plan"), QStringLiteral("plan")}));
    EXPECT_EQ(kept.count(), 1);
    // Processing a different text must not replace the stored search query.
    facade.processNaturalLanguage(QStringLiteral("other"), 1);
    EXPECT_EQ(facade.searchQuery(), QStringLiteral("plan"));
}
} // namespace
