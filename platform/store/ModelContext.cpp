#include "platform/store/ModelContext.h"

#include "platform/store/SqlValues.h"
#include "platform/store/StoreError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace {
const EntitySchema &schemaOf(const PersistentModel *record)
{
    return record->entitySchema();
}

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

ModelContext::ModelContext(QString connectionName, QObject *parent)
    : QObject(parent), m_connectionName(std::move(connectionName))
{
}

void ModelContext::insert(PersistentModel *record)
{
    if (!record || record->m_context == this)
        return;
    Entity &entity = m_entities[schemaOf(record).name];
    const QUuid id = record->persistentId();
    if (PersistentModel *previous = entity.live.value(id)) {
        previous->m_context = nullptr;
        forgetPending(previous);
    }
    record->setParent(this);
    record->m_context = this;
    entity.live.insert(id, record);
    noteChanged(record);
}

void ModelContext::remove(PersistentModel *record)
{
    if (!record || record->m_context != this)
        return;
    Entity &entity = m_entities[schemaOf(record).name];
    const QUuid id = record->persistentId();
    entity.live.remove(id);
    entity.deleted.insert(id);
    forgetPending(record);
    record->m_context = nullptr;
}

void ModelContext::noteChanged(PersistentModel *record)
{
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
    return std::any_of(m_entities.cbegin(), m_entities.cend(),
                       [](const Entity &entity) { return !entity.deleted.isEmpty(); });
}

void ModelContext::save()
{
    if (!hasChanges())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    if (!db.transaction())
        throw StoreError(QStringLiteral("The store could not start a transaction"));
    try {
        writeDeletions();
        writePending();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        db.rollback();
        throw StoreError(QStringLiteral("The store could not save its changes"));
    }
    for (Entity &entity : m_entities)
        entity.deleted.clear();
    m_pending.clear();
    m_pendingSet.clear();
}

void ModelContext::writeDeletions()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    for (auto it = m_entities.cbegin(); it != m_entities.cend(); ++it) {
        if (it->deleted.isEmpty())
            continue;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?").arg(SqlValues::quoted(it.key())));
        for (const QUuid &id : it->deleted) {
            query.bindValue(0, SqlValues::toColumn(FieldType::Uuid, id));
            SqlValues::exec(query, QStringLiteral("A record could not be deleted"));
        }
    }
}

void ModelContext::writePending()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    QHash<QString, QSqlQuery> statements;
    for (PersistentModel *record : std::as_const(m_pending)) {
        const EntitySchema &schema = schemaOf(record);
        auto statement = statements.find(schema.name);
        if (statement == statements.end()) {
            statement = statements.insert(schema.name, QSqlQuery(db));
            statement->prepare(upsertSql(schema));
        }
        const QVariantList values = record->persistedValues();
        for (qsizetype i = 0; i < schema.fields.size(); ++i)
            statement->bindValue(int(i), SqlValues::toColumn(schema.fields[i].type, values[i]));
        SqlValues::exec(*statement, QStringLiteral("A record could not be saved"));
    }
}

QList<PersistentModel *> ModelContext::candidates(const EntitySchema &schema,
                                                  const QList<std::pair<QString, QVariant>> &equals,
                                                  const Factory &materialize)
{
    for (const auto &condition : equals) {
        if (schema.indexOf(condition.first) < 0)
            throw StoreError(QStringLiteral("Unknown field %1 of %2").arg(condition.first, schema.name));
    }
    QList<PersistentModel *> found;
    QSet<PersistentModel *> seen;
    for (const QVariantList &row : selectRows(schema, equals)) {
        PersistentModel *record = attachFetched(schema, row, materialize);
        if (record && !seen.contains(record)) {
            seen.insert(record);
            found.append(record);
        }
    }
    for (PersistentModel *record : std::as_const(m_pending)) {
        if (schemaOf(record).name == schema.name && !seen.contains(record)) {
            seen.insert(record);
            found.append(record);
        }
    }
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
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), SqlValues::quoted(schema.name));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.setForwardOnly(true);
    query.prepare(sql);
    for (qsizetype i = 0; i < equals.size(); ++i) {
        const FieldType type = schema.fields[schema.indexOf(equals[i].first)].type;
        query.bindValue(int(i), SqlValues::toColumn(type, equals[i].second));
    }
    SqlValues::exec(query, QStringLiteral("Records could not be read"));

    const Entity &entity = m_entities[schema.name];
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(schema.fields.size());
        row.append(SqlValues::fromColumn(schema.fields.first(), query.value(0)));
        const QUuid id = row.first().toUuid();
        if (entity.live.contains(id) || entity.deleted.contains(id)) {
            rows.append(std::move(row)); // the record stands for its row: the other columns are not read
            continue;
        }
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
    if (PersistentModel *live = entity.live.value(id))
        return live;
    if (entity.deleted.contains(id))
        return nullptr;
    PersistentModel *record = materialize(row);
    record->setParent(this);
    record->m_context = this;
    entity.live.insert(id, record);
    return record;
}
