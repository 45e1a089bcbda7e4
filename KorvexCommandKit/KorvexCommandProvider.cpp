/*
 * Lets a provider without search or recent items answer with empty lists.
 */
#include "KorvexCommandKit/KorvexCommandProvider.h"

QCoro::Task<QList<KorvexSearchResult>> KorvexCommandProvider::search(QString, int)
{
    co_return {};
}

QCoro::Task<QList<KorvexRecentItem>> KorvexCommandProvider::recentItems(int)
{
    co_return {};
}
