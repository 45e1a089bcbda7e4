/*
 * Opens an SQLite file, brings its tables up to the given schemas and connects the reading
 * connection, the writer and the main context. The order matters: the tables are ready before the
 * writer is made, and the writer exists before the context that refers to it. On destruction the
 * writer goes first, then the context, then the connection.
 */
#include "platform/store/ModelContainer.h"

#include "platform/Paths.h"
#include "platform/store/ModelContext.h"
#include "platform/store/SqlValues.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreVfs.h"
#include "platform/store/StoreWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStringList>

#include <atomic>

namespace {
// Qt keeps connection names per process, so the counter gives each container its own:
// folivo-store-0, then folivo-store-1.
QString nextConnectionName()
{
    static std::atomic_int counter{0};
    return QStringLiteral("folivo-store-%1").arg(counter++);
}

QString columnDefinition(const FieldSchema &field)
{
    QString definition = SqlValues::quoted(field.name) + QLatin1Char(' ') + SqlValues::columnType(field.type);
    // The upsert in ModelContext names the first field in ON CONFLICT, which SQLite accepts only
    // for a unique column. SQLite refuses to add a UNIQUE column to an existing table, so a unique
    // field has to be there when the table is created.
    if (field.unique)
        definition += QStringLiteral(" NOT NULL UNIQUE");
    if (field.defaultValue.isValid()) {
        const QVariant value = SqlValues::toColumn(field.type, field.defaultValue);
        // The default is written as a literal, with quotes doubled: it's becomes 'it''s'. Anything
        // but a string is written as an integer.
        definition += value.typeId() == QMetaType::QString
            ? QStringLiteral(" DEFAULT '%1'").arg(value.toString().replace(QLatin1Char('\''), QStringLiteral("''")))
            : QStringLiteral(" DEFAULT %1").arg(value.toLongLong());
    }
    return definition;
}
} // namespace

ModelContainer::ModelContainer(const QString &filePath, const QList<EntitySchema> &schemas, QObject *parent)
    : QObject(parent), m_filePath(filePath), m_connectionName(nextConnectionName()), m_schemas(schemas)
{
    try {
        open();
        // The queued call runs on this object's thread, whichever thread reports, and not before
        // control returns to the event loop, when m_mainContext is set.
        m_writer = std::make_unique<StoreWriter>(StoreVfs::databaseName(m_filePath), [this] {
            QMetaObject::invokeMethod(
                this, [this] { m_mainContext->takeOutcomes(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        // The destructor does not run when the constructor throws, so the connection is removed
        // here.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
    m_mainContext = new ModelContext(m_connectionName, *m_writer, this);
}

ModelContainer::~ModelContainer()
{
    // The writer's last outcomes, posted to this object, go with it.
    m_writer.reset();
    // Left to ~QObject, the context would outlive the connection it reads through.
    delete m_mainContext;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString ModelContainer::defaultStorePath()
{
    return QDir(Paths::dataDir()).filePath(QStringLiteral("default.store"));
}

void ModelContainer::open()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw StoreError(QStringLiteral("The store folder %1 could not be created").arg(folder));
    {
        // The handles live in this block, so they are gone, even after a throw, before the
        // connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(StoreVfs::databaseName(m_filePath));
        if (!db.open())
            throw StoreError(QStringLiteral("The store %1 could not be opened: %2").arg(m_filePath, db.lastError().text()));
        QSqlQuery query(db);
        // With a write-ahead log, reads here do not block the writer's commits, nor the commits
        // the reads.
        SqlValues::exec(query, QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("The store could not be read"));
        for (const EntitySchema &schema : std::as_const(m_schemas))
            createOrMigrate(schema);
    }
}

void ModelContainer::createOrMigrate(const EntitySchema &schema)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    SqlValues::exec(query, QStringLiteral("PRAGMA table_info(%1)").arg(SqlValues::quoted(schema.name)),
                    QStringLiteral("The store could not be read"));
    QSet<QString> existing;
    while (query.next())
        existing.insert(query.value(1).toString());

    // table_info gives no rows for a missing table instead of an error.
    if (existing.isEmpty()) {
        QStringList columns;
        for (const FieldSchema &field : schema.fields)
            columns << columnDefinition(field);
        SqlValues::exec(query,
                        QStringLiteral("CREATE TABLE %1 (%2)").arg(SqlValues::quoted(schema.name), columns.join(QLatin1Char(','))),
                        QStringLiteral("The store could not be set up"));
        return;
    }
    // Columns are only added: those the schema no longer names, or whose type differs, stay as
    // they are.
    for (const FieldSchema &field : schema.fields) {
        if (existing.contains(field.name))
            continue;
        SqlValues::exec(query,
                        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(SqlValues::quoted(schema.name), columnDefinition(field)),
                        QStringLiteral("The store could not be migrated"));
    }
}
