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
#include <optional>

class StoreWriter;

/// The working set of records over the store's database, used on the main thread. It keeps one object
/// per row: fetching a row twice gives the same object, so record equality is identity. Inserts,
/// changes and removals stay in memory until save(). Inserting a record whose id the store already
/// holds replaces that row at the next save (the newer object takes its place) instead of failing it.
///
/// A save is committed by the store's writer on a thread of its own (StoreWriter), so that the main thread never
/// waits for the disk: this context shows the saved changes at once, and the writer makes them durable soon after,
/// in the order of the saves. A commit that fails puts its changes back among the pending ones and makes the next
/// save throw.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    /// A context reading through the named connection and saving through the writer, which outlives it.
    ModelContext(QString connectionName, StoreWriter &writer, QObject *parent = nullptr);

    /// Attaches a new record; the context takes ownership of it.
    void insert(PersistentModel *record);
    /// Detaches a record; its row is deleted at the next save. The object stays valid.
    void remove(PersistentModel *record);
    /// Hands every pending insert, change and removal to the writer, which commits them in one transaction soon.
    /// Throws StoreError when a commit of an earlier save failed since: its changes are pending again, and the
    /// next save hands them on.
    void save();
    bool hasChanges() const;
    /// Whether the store's file holds a row of the attached record: an inserted record has none until the save
    /// that carries it is committed.
    bool isRecorded(const PersistentModel *record) const;
    /// Blocks until every save so far is committed or has failed, and takes their outcomes in (a failure is then
    /// thrown by the next save). For quitting, and for tests that read the store's file.
    void finishCommits();

    template <typename T>
    QList<T *> fetch(const FetchDescriptor<T> &descriptor = {})
    {
        const QList<PersistentModel *> found =
            candidates(T::schema(), descriptor.equals,
                       [](const QVariantList &values) -> PersistentModel * { return T::materialize(values); });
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

Q_SIGNALS:
    /// A commit failed: the next save throws its message.
    void commitFailed();

private:
    friend class PersistentModel;
    friend class ModelContainer;
    using Factory = std::function<PersistentModel *(const QVariantList &)>;
    struct Entity
    {
        QHash<QUuid, PersistentModel *> live;
        QSet<QUuid> deleted;
        /// The ids whose saved values or removal the writer has not committed yet, with the serial of that save:
        /// the database does not show them yet, so reads take them from here.
        QHash<QUuid, quint64> unwritten;
        /// When each unwritten id was first saved, so that reads list new records in the order the database will.
        QHash<QUuid, quint64> unwrittenOrder;
        QHash<QUuid, quint64> deleting;
        /// The ids inserted whose first save is not committed yet, with the serial of the save that carries them
        /// first (0 before it).
        QHash<QUuid, quint64> inserted;
    };

    void noteChanged(PersistentModel *record);
    void forgetOrderOfWritten(Entity &entity);
    void forgetPending(PersistentModel *record);
    QList<PersistentModel *> candidates(const EntitySchema &schema, const QList<std::pair<QString, QVariant>> &equals,
                                        const Factory &materialize);
    /// The matching rows, each with every field, but for rows of records this context holds already (live or
    /// removed): those carry their id only, as nothing else of them is read.
    QList<QVariantList> selectRows(const EntitySchema &schema, const QList<std::pair<QString, QVariant>> &equals);
    PersistentModel *attachFetched(const EntitySchema &schema, const QVariantList &row, const Factory &materialize);
    /// Takes in how the writer's transactions ended: committed changes are read from the database again, failed
    /// ones are pending again.
    void takeOutcomes();
    void committed(const QSet<quint64> &serials);
    void failed(const QSet<quint64> &serials, const QString &message);

    QString m_connectionName;
    StoreWriter &m_writer;
    QHash<QString, Entity> m_entities;
    QList<PersistentModel *> m_pending; // inserted or changed, in order
    QSet<PersistentModel *> m_pendingSet;
    quint64 m_lastSerial = 0;
    quint64 m_saveSequence = 0;
    /// The message of a failed commit the next save throws.
    std::optional<QString> m_failure;
};
