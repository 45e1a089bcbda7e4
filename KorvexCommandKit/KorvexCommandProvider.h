#pragma once

#include "KorvexCommandKit/KorvexCommandDefinition.h"
#include "KorvexCommandKit/KorvexCommandResult.h"
#include "KorvexCommandKit/KorvexRecentItem.h"
#include "KorvexCommandKit/KorvexSearchResult.h"

#include <QList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

/// An application plugged into the command bar: its commands, how to run them, its searches and recent items.
/// Called on the main thread only.
class KorvexCommandProvider
{
public:
    virtual ~KorvexCommandProvider() = default;

    /// The prefix before the first "." of every command id it offers.
    virtual QString appId() const = 0;
    virtual QString appName() const = 0;
    /// Every command, in the order the application lists them.
    virtual QList<KorvexCommandDefinition> commands() const = 0;
    /// Runs the command by its full id. A failure of the command is a result with success false; an unknown
    /// id too. Opening an item is the command appId + ".open" with "itemId" and "metadata" (a QVariantMap).
    virtual QCoro::Task<KorvexCommandResult> execute(QString commandId, QVariantMap parameters) = 0;
    /// At most limit items for the query; none unless the application searches.
    virtual QCoro::Task<QList<KorvexSearchResult>> search(QString query, int limit);
    /// At most limit recently used items; none unless the application keeps them.
    virtual QCoro::Task<QList<KorvexRecentItem>> recentItems(int limit);
};
