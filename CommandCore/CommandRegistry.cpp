/*
 * Keeps providers by key and spreads requests over them. A single command goes to one provider,
 * found by the front part of its id; search() and recentItems() start a child task per provider,
 * let the children append to one shared list, then sort it. Errors differ between the two paths:
 * the children catch and log theirs, while execute() lets a provider's exception through to its
 * caller.
 */
#include "CommandCore/CommandRegistry.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <algorithm>

namespace {
/// One provider's part of a fan-out: appended whole as soon as it arrives, so the merged list is in order
/// of completion; a failing provider adds nothing and is logged.
QCoro::Task<void> collectSearch(std::shared_ptr<KorvexCommandProvider> provider, QString query, int limit,
                                std::shared_ptr<QList<KorvexSearchResult>> merged)
{
    try {
        const QList<KorvexSearchResult> results = co_await provider->search(std::move(query), limit);
        merged->append(results);
    } catch (...) {
        Log::line(QStringLiteral("KorvexCommand: A provider's search failed: ")
                  + errorDescription(std::current_exception()));
    }
}

QCoro::Task<void> collectRecent(std::shared_ptr<KorvexCommandProvider> provider, int limit,
                                std::shared_ptr<QList<KorvexRecentItem>> merged)
{
    try {
        const QList<KorvexRecentItem> items = co_await provider->recentItems(limit);
        merged->append(items);
    } catch (...) {
        Log::line(QStringLiteral("KorvexCommand: A provider's recent items failed: ")
                  + errorDescription(std::current_exception()));
    }
}
} // namespace

void CommandRegistry::registerProvider(std::shared_ptr<KorvexCommandProvider> provider)
{
    // The key is read first, since the move in the next call leaves the pointer empty.
    const QString appId = provider->appId();
    m_providers.insert(appId, std::move(provider));
}

void CommandRegistry::unregisterProvider(const QString &appId)
{
    m_providers.remove(appId);
}

std::shared_ptr<KorvexCommandProvider> CommandRegistry::provider(const QString &appId) const
{
    return m_providers.value(appId);
}

QList<std::shared_ptr<KorvexCommandProvider>> CommandRegistry::allProviders() const
{
    return m_providers.values();
}

QList<KorvexCommandDefinition> CommandRegistry::allCommands() const
{
    QList<KorvexCommandDefinition> commands;
    for (const auto &provider : m_providers)
        commands.append(provider->commands());
    return commands;
}

QCoro::Task<KorvexCommandResult> CommandRegistry::execute(QString commandId, QVariantMap parameters) const
{
    // Only the first dot splits: "notes.list.all" goes to the provider "notes", which receives the
    // whole id. A provider is therefore reachable only when its own key has no dot.
    const qsizetype dot = commandId.indexOf(u'.');
    if (dot < 0)
        co_return KorvexCommandResult::failure(QStringLiteral("Invalid command ID format"));
    const QString appId = commandId.left(dot);
    // A copy of the shared pointer keeps the provider alive during the await, even if it is
    // unregistered meanwhile.
    const std::shared_ptr<KorvexCommandProvider> owner = m_providers.value(appId);
    if (!owner)
        co_return KorvexCommandResult::failure(QStringLiteral("No provider registered for app: ") + appId);
    co_return co_await owner->execute(std::move(commandId), std::move(parameters));
}

QCoro::Task<QList<KorvexSearchResult>> CommandRegistry::search(QString query, int limit) const
{
    auto merged = std::make_shared<QList<KorvexSearchResult>>();
    // Tasks start when made: every provider is asked before the first answer is awaited.
    std::vector<QCoro::Task<void>> children;
    for (const auto &provider : allProviders())
        children.push_back(collectSearch(provider, query, limit, merged));
    // The children append as they finish, so the order of this loop does not set the order of the
    // list.
    for (auto &child : children)
        co_await std::move(child);
    // The limit goes to each provider and is not applied again: three providers that keep to a
    // limit of 10 may give 30 results.
    std::stable_sort(merged->begin(), merged->end(), [](const KorvexSearchResult &a, const KorvexSearchResult &b) {
        return a.relevanceScore > b.relevanceScore;
    });
    co_return *merged;
}

QCoro::Task<QList<KorvexRecentItem>> CommandRegistry::recentItems(int limit) const
{
    auto merged = std::make_shared<QList<KorvexRecentItem>>();
    std::vector<QCoro::Task<void>> children;
    for (const auto &provider : allProviders())
        children.push_back(collectRecent(provider, limit, merged));
    for (auto &child : children)
        co_await std::move(child);
    std::stable_sort(merged->begin(), merged->end(),
                     [](const KorvexRecentItem &a, const KorvexRecentItem &b) { return a.timestamp > b.timestamp; });
    // Here the merged list is cut, after sorting so that the newest remain. The max() matters
    // because mid() reads a length of -1 as "to the end".
    co_return merged->mid(0, std::max(limit, 0));
}
