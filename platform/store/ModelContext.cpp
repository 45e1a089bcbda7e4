/*
 * Keeps one object per row and merges three states on a read: rows in the database, saves the
 * writer has not committed, and changes not saved yet. Changes gather in m_pending and the deleted
 * sets; save() turns them into a batch with a serial and notes their ids under it in unwritten and
 * deleting. takeOutcomes() later drops the entries of committed serials and makes those of failed
 * ones pending again. A fetch runs through candidates(), selectRows() and attachFetched(), and the
 * objects' current values decide what matches.
 */
#include "platform/store/ModelContext.h"

#include "platform/store/SqlValues.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreWriter.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace {
const EntitySchema &schemaOf(const PersistentModel *record)
{
    return record->entitySchema();
}

// Compares both sides in their column form, as the SQL condition does. The field names must have
// been checked before, as candidates() does, because the index is used as it comes;
// persistedValues() has to follow the order of the schema's fields.
bool matches(const PersistentModel *record, const EntitySchema &schema,
             const QList<std::pair<QString, QVariant>> &equals)
{
    const QVariantList values = record->persistedValues();
    for (const auto &[field, expected] : equals) {
        const qsizetype index = schema.indexOf(field);
        const FieldType type = schema.fields[index].type;
        if (SqlValues::toColumn(type, values[index]) != SqlValues::toColumn(type, expected))
            return false;
    }
    return true;
}

QString deleteSql(const QString &entity)
{
    return QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?").arg(SqlValues::quoted(entity));
}

// Builds an insert that turns into an update when the id is already stored, so new and changed
// records share one statement. For fields id and title it ends, quoting aside, in ON CONFLICT(id)
// DO UPDATE SET id = excluded.id,title = excluded.title.
QString upsertSql(const EntitySchema &schema)
{
    QStringList columns;
    QStringList updates;
    for (const FieldSchema &field : schema.fields) {
        columns << SqlValues::quoted(field.name);
        updates << SqlValues::quoted(field.name) + QStringLiteral(" = excluded.") + SqlValues::quoted(field.name);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) DO UPDATE SET %5")
        .arg(SqlValues::quoted(schema.name), columns.join(QLatin1Char(',')),
             QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')),
             SqlValues::quoted(schema.fields.first().name), updates.join(QLatin1Char(',')));
}
} // namespace

ModelContext::ModelContext(QString connectionName, StoreWriter &writer, QObject *parent)
    : QObject(parent)
    , m_connectionName(std::move(connectionName))
    , m_writer(writer)
{
}

void ModelContext::insert(PersistentModel *record)
{
    if (!record || record->m_context == this)
        return;
    Entity &entity = m_entities[schemaOf(record).name];
    const QUuid id = record->persistentId();
    // Another object stands for this id. It is detached and no longer pending, so only the new
    // object's values are saved; it is not deleted here.
    if (PersistentModel *previous = entity.live.value(id)) {
        previous->m_context = nullptr;
        forgetPending(previous);
    }
    record->setParent(this);
    record->m_context = this;
    entity.live.insert(id, record);
    // 0 means that no save carries the insert yet; real serials start at 1.
    entity.inserted.insert(id, 0);
    noteChanged(record);
}

void ModelContext::remove(PersistentModel *record)
{
    if (!record || record->m_context != this)
        return;
    Entity &entity = m_entities[schemaOf(record).name];
    const QUuid id = record->persistentId();
    entity.live.remove(id);
    entity.inserted.remove(id);
    // Noted even for a record that was never committed, since an earlier save of it may still be
    // with the writer. If there is no row, the DELETE matches nothing.
    entity.deleted.insert(id);
    forgetPending(record);
    record->m_context = nullptr;
}

void ModelContext::noteChanged(PersistentModel *record)
{
    // A record changed several times keeps its first place in the list and is written once per
    // save, with the values it has then.
    if (m_pendingSet.contains(record))
        return;
    m_pendingSet.insert(record);
    m_pending.append(record);
}

void ModelContext::forgetPending(PersistentModel *record)
{
    if (m_pendingSet.remove(record))
        m_pending.removeOne(record);
}

bool ModelContext::hasChanges() const
{
    if (!m_pending.isEmpty())
        return true;
    // Removed records leave m_pending, so removals show only in the deleted sets.
    return std::any_of(m_entities.cbegin(), m_entities.cend(),
                       [](const Entity &entity) { return !entity.deleted.isEmpty(); });
}

bool ModelContext::isRecorded(const PersistentModel *record) const
{
    if (!record || record->m_context != this)
        return false;
    const auto entity = m_entities.constFind(schemaOf(record).name);
    // Fetched records never enter inserted, and committed() takes the others out, so absence means
    // there is a row.
    return entity == m_entities.constEnd() || !entity->inserted.contains(record->persistentId());
}

void ModelContext::save()
{
    if (m_failure) {
        // Clearing the message makes the failure throw once. Nothing is handed on by this call,
        // and the next one proceeds with everything still pending.
        const QString message = *std::exchange(m_failure, std::nullopt);
        throw StoreError(message);
    }
    if (!hasChanges())
        return;
    StoreWriter::Batch batch{++m_lastSerial, {}};
    // Deletions go before the upserts: when a record is removed and a new one with the same id
    // inserted before one save, the new row must survive.
    for (auto it = m_entities.begin(); it != m_entities.end(); ++it) {
        if (it->deleted.isEmpty())
            continue;
        const QString sql = deleteSql(it.key());
        for (const QUuid &id : std::as_const(it->deleted)) {
            batch.statements.append({sql, {SqlValues::toColumn(FieldType::Uuid, id)}});
            // The row is still in the database until the commit, so the id stays hidden from reads
            // through deleting.
            it->deleting.insert(id, batch.serial);
        }
        it->deleted.clear();
    }
    QHash<QString, QString> upserts;
    for (PersistentModel *record : std::as_const(m_pending)) {
        const EntitySchema &schema = schemaOf(record);
        auto sql = upserts.find(schema.name);
        if (sql == upserts.end())
            sql = upserts.insert(schema.name, upsertSql(schema));
        // The values are taken now, so the batch holds the record as it is at this save.
        const QVariantList values = record->persistedValues();
        QVariantList columns;
        columns.reserve(values.size());
        for (qsizetype i = 0; i < schema.fields.size(); ++i)
            columns.append(SqlValues::toColumn(schema.fields[i].type, values[i]));
        batch.statements.append({*sql, std::move(columns)});
        Entity &entity = m_entities[schema.name];
        // The latest serial replaces an earlier one: a record saved in 4 and again in 5 stays
        // unwritten until 5 is committed.
        entity.unwritten.insert(record->persistentId(), batch.serial);
        // Only an insert that no save carried yet takes this serial; a later save leaves the first
        // one in place.
        if (const auto inserted = entity.inserted.find(record->persistentId());
            inserted != entity.inserted.end() && inserted.value() == 0)
            inserted.value() = batch.serial;
        // Saving again does not move an id, just as updating a row does not move it in the table.
        if (!entity.unwrittenOrder.contains(record->persistentId()))
            entity.unwrittenOrder.insert(record->persistentId(), ++m_saveSequence);
    }
    m_pending.clear();
    m_pendingSet.clear();
    m_writer.commit(std::move(batch));
}

void ModelContext::finishCommits()
{
    m_writer.finish();
    // Called directly, as the container's queued call would have to wait for the event loop.
    takeOutcomes();
}

void ModelContext::takeOutcomes()
{
    bool anyFailed = false;
    for (const StoreWriter::Outcome &outcome : m_writer.takeOutcomes()) {
        const QSet<quint64> serials(outcome.serials.cbegin(), outcome.serials.cend());
        if (outcome.failure) {
            failed(serials, *outcome.failure);
            anyFailed = true;
        } else {
            committed(serials);
        }
    }
    // Emitted once, after all outcomes are taken in, so that receivers find the sets and the
    // pending list settled.
    if (anyFailed)
        Q_EMIT commitFailed();
}

void ModelContext::committed(const QSet<quint64> &serials)
{
    // Entries are matched by serial, not by id. If an id was inserted in save 4 and saved again in
    // 5, the commit of 4 alone clears its inserted entry but keeps its unwritten one.
    const auto ofThese = [&serials](QHash<QUuid, quint64>::iterator entry) { return serials.contains(entry.value()); };
    for (Entity &entity : m_entities) {
        // Recorded once the save that first carried it is committed, whether or not a later save of it is.
        entity.inserted.removeIf(ofThese);
        entity.unwritten.removeIf(ofThese);
        entity.deleting.removeIf(ofThese);
        forgetOrderOfWritten(entity);
    }
}

void ModelContext::forgetOrderOfWritten(Entity &entity)
{
    entity.unwrittenOrder.removeIf(
        [&entity](QHash<QUuid, quint64>::iterator entry) { return !entity.unwritten.contains(entry.key()); });
}

void ModelContext::failed(const QSet<quint64> &serials, const QString &message)
{
    for (Entity &entity : m_entities) {
        // A later save of the same record (or a new record of the same id) is committed on its own.
        for (auto it = entity.unwritten.begin(); it != entity.unwritten.end();) {
            if (!serials.contains(it.value())) {
                ++it;
                continue;
            }
            // A record removed since has no live entry and is not queued again; its removal is
            // tracked on its own.
            if (PersistentModel *record = entity.live.value(it.key()))
                noteChanged(record);
            it = entity.unwritten.erase(it);
        }
        // An insert whose first save failed is first carried by its next save (still waiting, or to come).
        for (auto it = entity.inserted.begin(); it != entity.inserted.end(); ++it) {
            // This relies on the loop above having erased the failed entries. With saves 4 and 5
            // of one insert, a failure of 4 alone moves the serial to 5; if both failed, it
            // returns to 0.
            if (serials.contains(it.value()))
                it.value() = entity.unwritten.value(it.key(), 0);
        }
        for (auto it = entity.deleting.begin(); it != entity.deleting.end();) {
            if (!serials.contains(it.value())) {
                ++it;
                continue;
            }
            // If a new record has taken the id, its upsert overwrites the old row, so the deletion
            // need not be repeated.
            if (!entity.live.contains(it.key()))
                entity.deleted.insert(it.key());
            it = entity.deleting.erase(it);
        }
    }
    // When several commits fail before the next save, the last message is the one thrown.
    m_failure = message;
}

QList<PersistentModel *> ModelContext::candidates(const EntitySchema &schema,
                                                  const QList<std::pair<QString, QVariant>> &equals,
                                                  const Factory &materialize)
{
    // Checked up front because selectRows() and matches() use the index without testing it.
    for (const auto &condition : equals) {
        if (schema.indexOf(condition.first) < 0)
            throw StoreError(QStringLiteral("Unknown field %1 of %2").arg(condition.first, schema.name));
    }
    QList<PersistentModel *> found;
    QSet<PersistentModel *> seen;
    // The rows are chosen by their stored values, which an object in memory may no longer have.
    // The records added below cover the reverse case, where only the newer values match.
    for (const QVariantList &row : selectRows(schema, equals)) {
        PersistentModel *record = attachFetched(schema, row, materialize);
        if (record && !seen.contains(record)) {
            seen.insert(record);
            found.append(record);
        }
    }
    // Saved values the writer has not committed yet: the rows do not show them. New ones come in the order they were
    // first saved, as the database will list them.
    const Entity &entity = m_entities[schema.name];
    QList<std::pair<quint64, PersistentModel *>> unwritten;
    for (auto it = entity.unwritten.cbegin(); it != entity.unwritten.cend(); ++it) {
        PersistentModel *record = entity.live.value(it.key());
        if (record && !seen.contains(record)) {
            seen.insert(record);
            unwritten.append({entity.unwrittenOrder.value(it.key()), record});
        }
    }
    std::sort(unwritten.begin(), unwritten.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(unwritten))
        found.append(entry.second);
    // Then the records not saved yet, newest last.
    for (PersistentModel *record : std::as_const(m_pending)) {
        if (schemaOf(record).name == schema.name && !seen.contains(record)) {
            seen.insert(record);
            found.append(record);
        }
    }
    // Tests the current values: a row stored with done = 0 whose object now has done = 1 is found
    // by a search for 0 and dropped here.
    found.removeIf([&](PersistentModel *record) { return !matches(record, schema, equals); });
    return found;
}

QList<QVariantList> ModelContext::selectRows(const EntitySchema &schema,
                                             const QList<std::pair<QString, QVariant>> &equals)
{
    QStringList columns;
    for (const FieldSchema &field : schema.fields)
        columns << SqlValues::quoted(field.name);
    QStringList conditions;
    for (const auto &condition : equals)
        conditions << SqlValues::quoted(condition.first) + QStringLiteral(" = ?");
    QString sql =
        QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), SqlValues::quoted(schema.name));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    // All rows are collected before any record is made, so this query is finished by the time
    // materialize runs.
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.setForwardOnly(true);
    query.prepare(sql);
    // Placeholders are bound by position, so the values must follow the order in which the
    // conditions were joined.
    for (qsizetype i = 0; i < equals.size(); ++i) {
        const FieldType type = schema.fields[schema.indexOf(equals[i].first)].type;
        query.bindValue(int(i), SqlValues::toColumn(type, equals[i].second));
    }
    SqlValues::exec(query, QStringLiteral("Records could not be read"));

    const Entity &entity = m_entities[schema.name];
    QList<QVariantList> rows;
    while (query.next()) {
        QVariant idValue = SqlValues::fromColumn(schema.fields.first(), query.value(0));
        const QUuid id = idValue.toUuid();
        // These checks must agree with those in attachFetched(): a shortened row that got as far
        // as materialize would lack its other fields.
        if (entity.live.contains(id) || entity.deleted.contains(id) || entity.deleting.contains(id)) {
            // The record stands for its row: the other columns are not read, nor room made for them.
            rows.append(QVariantList{std::move(idValue)});
            continue;
        }
        QVariantList row;
        row.reserve(schema.fields.size());
        row.append(std::move(idValue));
        for (qsizetype i = 1; i < schema.fields.size(); ++i)
            row.append(SqlValues::fromColumn(schema.fields[i], query.value(int(i))));
        rows.append(std::move(row));
    }
    return rows;
}

PersistentModel *ModelContext::attachFetched(const EntitySchema &schema, const QVariantList &row,
                                             const Factory &materialize)
{
    Entity &entity = m_entities[schema.name];
    const QUuid id = row.first().toUuid();
    // The object in memory wins over the row, which keeps its unsaved changes and its identity.
    if (PersistentModel *live = entity.live.value(id))
        return live;
    // Removed here but perhaps still in the file: building an object would bring the record back.
    if (entity.deleted.contains(id) || entity.deleting.contains(id))
        return nullptr;
    PersistentModel *record = materialize(row);
    record->setParent(this);
    record->m_context = this;
    // Neither inserted nor pending is touched, since the row exists and nothing has changed.
    entity.live.insert(id, record);
    return record;
}
