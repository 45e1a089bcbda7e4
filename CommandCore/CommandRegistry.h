#pragma once

#include "KorvexCommandKit/KorvexCommandProvider.h"

#include <QHash>

#include <memory>

/// The registered providers by application key: lists their commands, routes a command id to its provider
/// and asks all providers at once for search results and recent items. Main thread only.
class CommandRegistry
{
public:
    /// Stores the provider under its appId, replacing any provider stored there.
    void registerProvider(std::shared_ptr<KorvexCommandProvider> provider);
    /// Removes the provider stored under the key, if any.
    void unregisterProvider(const QString &appId);
    std::shared_ptr<KorvexCommandProvider> provider(const QString &appId) const;
    QList<std::shared_ptr<KorvexCommandProvider>> allProviders() const;
    /// Every provider's commands, provider after provider, nothing removed or sorted.
    QList<KorvexCommandDefinition> allCommands() const;

    /// Runs the command on the provider named by the text before its first "."; a malformed id or an
    /// unknown key is a failed result. The provider's own errors pass through.
    QCoro::Task<KorvexCommandResult> execute(QString commandId, QVariantMap parameters) const;
    /// Every provider's results, merged in the order they finished, then by score (stable); a provider that
    /// fails gives none.
    QCoro::Task<QList<KorvexSearchResult>> search(QString query, int limit) const;
    /// Every provider's items, merged, newest first (stable), the first limit of them.
    QCoro::Task<QList<KorvexRecentItem>> recentItems(int limit) const;

private:
    QHash<QString, std::shared_ptr<KorvexCommandProvider>> m_providers;
};
