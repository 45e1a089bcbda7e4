/*
 * Stands in for a command provider in tests: execute, search and recentItems answer with the
 * values of the public fields, which a test fills before the call. Failures are switched on by
 * flags and reach the caller as exceptions when the task is awaited. A delay can hold back the
 * answer of a search, so that callers can be tested against a slow provider.
 */
#pragma once

#include "KorvexCommandKit/KorvexCommandProvider.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

/// A provider whose answers a test sets; it records what it was asked.
class ScriptedProvider : public KorvexCommandProvider
{
public:
    explicit ScriptedProvider(QString appId) : m_appId(std::move(appId)) {}

    QString appId() const override { return m_appId; }
    QString appName() const override { return m_appId; }
    QList<KorvexCommandDefinition> commands() const override { return commandList; }

    QCoro::Task<KorvexCommandResult> execute(QString commandId, QVariantMap parameters) override
    {
        // Recorded before the failure check, so a call that throws still leaves its id and
        // parameters behind.
        executedIds.append(commandId);
        lastParameters = parameters;
        if (executeFails)
            throw std::runtime_error("provider broke");
        // A copy: GCC 12 moves a member named in co_return.
        co_return KorvexCommandResult(executeResult);
    }

    QCoro::Task<QList<KorvexSearchResult>> search(QString, int) override
    {
        // With the default of 0 the search doesn't suspend at all; a positive delay needs a
        // running event loop, or the timer never fires.
        if (answerDelay.count() > 0) {
            QTimer timer;
            timer.start(answerDelay);
            co_await timer;
        }
        // Checked after the delay, so a failure can come late too.
        if (searchFails)
            throw std::runtime_error("search broke");
        co_return QList<KorvexSearchResult>(searchResults);
    }

    QCoro::Task<QList<KorvexRecentItem>> recentItems(int) override
    {
        if (searchFails)
            throw std::runtime_error("recent items broke");
        co_return QList<KorvexRecentItem>(recent);
    }

    QList<KorvexCommandDefinition> commandList;
    QList<KorvexSearchResult> searchResults;
    QList<KorvexRecentItem> recent;
    KorvexCommandResult executeResult = KorvexCommandResult::ok();
    bool executeFails = false;
    // Shared by search and recentItems: setting it makes both throw.
    bool searchFails = false;
    std::chrono::milliseconds answerDelay{0};
    QStringList executedIds;
    QVariantMap lastParameters;

private:
    QString m_appId;
};
