#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

/// An item the user recently used in an application.
struct KorvexRecentItem
{
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString iconName;
    QString appId;
    /// When it was last used; newer ranks first.
    QDateTime timestamp;
    /// Handed back to the application when the item is opened.
    QMap<QString, QString> metadata;

    /// The same item of the same application, whatever its title, date or metadata.
    bool operator==(const KorvexRecentItem &other) const { return id == other.id && appId == other.appId; }
};

inline size_t qHash(const KorvexRecentItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.id, item.appId);
}

Q_DECLARE_METATYPE(KorvexRecentItem)
