#pragma once

#include "platform/store/EntitySchema.h"
#include "platform/store/FetchDescriptor.h"
#include "platform/store/PersistentModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>

/// The working set of records over the store's database, used on the main thread. It keeps one object
/// per row: fetching a row twice gives the same object, so record equality is identity. Inserts,
/// changes and removals stay in memory until save(). Inserting a record whose id the store already
/// holds replaces that row at the next save (the newer object takes its place) instead of failing it.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    ModelContext(QString connectionName, QObject *parent = nullptr);

    /// Attaches a new record; the context takes ownership of it.
    void insert(PersistentModel *record);
    /// Detaches a record; its row is deleted at the next save. The object stays valid.
    void remove(PersistentModel *record);
    /// Writes every pending insert, change and removal in one transaction. Throws StoreError; on failure
    /// nothing is written and the changes stay pending.
    void save();
    bool hasChanges() const;

    template <typename T>
    QList<T *> fetch(const FetchDescriptor<T> &descriptor = {})
    {
        const QList<PersistentModel *> found = candidates(
            T::schema(), descriptor.equals, [](const QVariantList &values) -> PersistentModel * {
                return T::materialize(values);
            });
        QList<T *> records;
        for (PersistentModel *record : found) {
            T *typed = static_cast<T *>(record);
            if (!descriptor.predicate || descriptor.predicate(*typed))
                records.append(typed);
        }
        if (descriptor.sortedBefore) {
            std::stable_sort(records.begin(), records.end(),
                             [&](const T *a, const T *b) { return descriptor.sortedBefore(*a, *b); });
        }
        if (descriptor.limit >= 0 && records.size() > descriptor.limit)
            records.resize(descriptor.limit);
        return records;
    }

private:
    friend class PersistentModel;
    using Factory = std::function<PersistentModel *(const QVariantList &)>;
    struct Entity
    {
        QHash<QUuid, PersistentModel *> live;
        QSet<QUuid> deleted;
    };

    void noteChanged(PersistentModel *record);
    void forgetPending(PersistentModel *record);
    QList<PersistentModel *> candidates(const EntitySchema &schema, const QList<std::pair<QString, QVariant>> &equals,
                                        const Factory &materialize);
    /// The matching rows, each with every field, but for rows of records this context holds already (live or
    /// removed): those carry their id only, as nothing else of them is read.
    QList<QVariantList> selectRows(const EntitySchema &schema, const QList<std::pair<QString, QVariant>> &equals);
    PersistentModel *attachFetched(const EntitySchema &schema, const QVariantList &row, const Factory &materialize);
    void writeDeletions();
    void writePending();

    QString m_connectionName;
    QHash<QString, Entity> m_entities;
    QList<PersistentModel *> m_pending; // inserted or changed, in order
    QSet<PersistentModel *> m_pendingSet;
};
