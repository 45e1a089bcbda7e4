// One message appended to the agent sidebar's conversation: the time from the new message list to the rows laid
// out again (the scroll area's own layout pass included), with 10, 500 and 2000 rows shown, the conversation a mix of user messages, tool results and assistant
// answers with markdown and a code block. Goals: under 16 ms at 500 rows, and within twice the time at 10 rows.

#include "app/sidebar/ConversationView.h"

#include <QApplication>
#include <QDateTime>
#include <QLayout>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {
AgentMessage messageNumber(int i)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (i % 3) {
    case 0:
        return AgentMessage(QUuid::createUuid(), AgentRole::user,
                            QStringLiteral("Please tighten paragraph %1 and check the dates.").arg(i), std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, now);
    case 1:
        return AgentMessage(QUuid::createUuid(), AgentRole::tool,
                            QStringLiteral("Success: Edit queued for user approval.\n").repeated(3), std::nullopt,
                            QStringLiteral("apply_edit"), QStringLiteral("call_%1").arg(i), std::nullopt, now);
    default:
        return AgentMessage(QUuid::createUuid(), AgentRole::assistant,
                            QStringLiteral("I changed **paragraph %1**: the dates now agree with the `table`.\n"
                                           "```swift\nlet count = %1\n```\nSee [the notes](https://example.org).")
                                .arg(i),
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, now);
    }
}

void appendOneMessage(benchmark::State &state)
{
    const int shown = int(state.range(0));
    QList<AgentMessage> messages;
    for (int i = 0; i < shown; ++i)
        messages.append(messageNumber(i));
    ConversationView view({});
    view.resize(380, 800);
    view.show();
    view.setMessages(messages);
    view.widget()->layout()->activate();
    QApplication::processEvents();
    QList<AgentMessage> longer = messages;
    int next = shown;
    // One message in and out before the loop: the first pass after the rows came in measures every page at the
    // widths the scroll area asks for, once; the loop measures the messages that follow.
    longer.append(messageNumber(next++));
    view.setMessages(longer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (auto _ : state) {
        state.PauseTiming();
        longer = messages;
        longer.append(messageNumber(next++));
        view.setMessages(messages);
        view.widget()->layout()->activate();
        // Between two messages the event loop runs: entrances end, removed rows go.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        view.setMessages(longer);
        view.widget()->layout()->activate();
        // The scroll area's own layout pass, which fits the content to its rows, is part of laying them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
} // namespace

BENCHMARK(appendOneMessage)->Arg(10)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
