#pragma once

#include <QHashFunctions>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

/// An item an application found for a query.
struct KorvexSearchResult
{
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString iconName;
    QString appId;
    /// Larger ranks higher, on a scale the providers share.
    double relevanceScore = 0;
    /// Handed back to the application when the item is opened.
    QMap<QString, QString> metadata;

    /// The same item of the same application, whatever its title, score or metadata.
    bool operator==(const KorvexSearchResult &other) const { return id == other.id && appId == other.appId; }
};

inline size_t qHash(const KorvexSearchResult &result, size_t seed = 0)
{
    return qHashMulti(seed, result.id, result.appId);
}

Q_DECLARE_METATYPE(KorvexSearchResult)
