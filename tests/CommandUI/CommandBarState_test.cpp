#include "CommandUI/CommandBarState.h"
#include "platform/Uuid.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
ChatResponse answer(const QString &text)
{
    return {Uuid::random(), text, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()};
}

TEST(CommandBarState, CompletingRecordsTheExchangeAndClearsTheRequest)
{
    CommandBarState state;
    const quint64 id = state.startQuery(QStringLiteral("hello"));
    state.updateToolStatus(id, QStringLiteral("Working..."));
    state.updateStreamingText(id, QStringLiteral("Hi"));
    const ChatResponse response = answer(QStringLiteral("Hi there"));
    state.completeQuery(id, response);
    ASSERT_EQ(state.chatHistory().size(), 1);
    EXPECT_EQ(state.chatHistory().first().userMessage, QStringLiteral("hello"));
    EXPECT_EQ(state.chatHistory().first().response, response);
    EXPECT_EQ(state.currentResponse(), response);
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.streamingText(), QString());
    EXPECT_EQ(state.toolStatus(), std::nullopt);
    EXPECT_EQ(state.currentUserMessage(), std::nullopt);
}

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
    state.updateStreamingText(older, QStringLiteral("old words"));
    state.setLoading(older, false);
    state.completeQuery(older, answer(QStringLiteral("old answer")));
    EXPECT_TRUE(state.isLoading());
    EXPECT_EQ(state.streamingText(), QString());
    EXPECT_EQ(state.currentUserMessage(), QStringLiteral("new question"));
    EXPECT_TRUE(state.chatHistory().isEmpty());
    state.completeQuery(newer, answer(QStringLiteral("new answer")));
    ASSERT_EQ(state.chatHistory().size(), 1);
    EXPECT_EQ(state.chatHistory().first().response.text, QStringLiteral("new answer"));
}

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
    state.startQuery(QStringLiteral("next"));
    EXPECT_EQ(state.currentResponse()->text, QStringLiteral("a24"));
    state.setHistoryExpanded(true);
    state.reset();
    EXPECT_TRUE(state.chatHistory().isEmpty());
    EXPECT_FALSE(state.isHistoryExpanded());
    EXPECT_FALSE(state.hasContent());
    EXPECT_FALSE(state.hasResponse());
}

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
} // namespace
