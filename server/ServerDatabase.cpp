#include "server/ServerDatabase.h"

#include "platform/Log.h"
#include "server/BackendError.h"
#include "server/Migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>

namespace {
QString nextConnectionName()
{
    // Qt finds connections by name across the process, so each object needs a name of its own; the
    // counter is atomic so that threads opening databases at once get different numbers.
    static std::atomic_int counter{0};
    return QStringLiteral("folivo-backend-%1").arg(counter++);
}

/// Lets only the owner read and write the database and its WAL files. SQLite gives the WAL files it makes the
/// mode of the database; files left by an earlier run keep theirs, so they are set too.
void makeFilesPrivate(const QString &filePath)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString path = filePath + suffix;
        if (QFile::exists(path) && !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            Log::line(QStringLiteral("[Backend] Could not make %1 private").arg(path));
    }
}

/// SQLite calls it every this many steps of a statement while a work limit is set.
constexpr int stepsBetweenChecks = 1000;

// A nonzero return makes SQLite interrupt the running statement; with no limit set it returns 0
// and the statement goes on.
template <typename Limit>
int stopPastDeadline(void *limit)
{
    const auto &workLimit = *static_cast<const std::optional<Limit> *>(limit);
    return workLimit && std::chrono::steady_clock::now() >= workLimit->deadline ? 1 : 0;
}

[[noreturn]] void fail(const QString &detail)
{
    Log::line(QStringLiteral("[Backend] Database error: ") + detail);
    throw BackendError(QStringLiteral("The backend could not complete the request."));
}
} // namespace

ServerDatabase::ServerDatabase(const QString &filePath, const Migrations &migrations)
    : m_connectionName(nextConnectionName())
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    open(filePath, {});
    makeFilesPrivate(filePath);
    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // A mutation is answered after its commit: the commit must survive a power loss, not only a crash.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        migrate(filePath, migrations);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed and removed here.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

ServerDatabase::ServerDatabase(const QString &filePath, ReadOnly) : m_connectionName(nextConnectionName())
{
    open(filePath, QStringLiteral("QSQLITE_OPEN_READONLY"));
}

std::unique_ptr<ServerDatabase> ServerDatabase::readOnly(const QString &filePath)
{
    return std::unique_ptr<ServerDatabase>(new ServerDatabase(filePath, ReadOnly{}));
}

void ServerDatabase::open(const QString &filePath, const QString &options)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(filePath);
    db.setConnectOptions(options);
    if (!db.open()) {
        const QString error = db.lastError().text();
        // Qt wants no QSqlDatabase object left on a connection when it is removed, so the local
        // one is let go first.
        db = {};
        QSqlDatabase::removeDatabase(m_connectionName);
        throw BackendError(QStringLiteral("The backend database %1 could not be opened: %2").arg(filePath, error));
    }
    // The handler gets the address of the limit, so later calls of limitWork and unlimitWork reach
    // it without registering again.
    sqlite3_progress_handler(handle(), stepsBetweenChecks, stopPastDeadline<WorkLimit>, m_workLimit.get());
}

void ServerDatabase::migrate(const QString &filePath, const Migrations &migrations)
{
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    const int latest = migrations.latestVersion();
    if (version > latest) {
        throw BackendError(QStringLiteral("The backend database %1 was written by a newer version of Folivo "
                                          "(schema %2; this version reads up to %3).")
                               .arg(filePath)
                               .arg(version)
                               .arg(latest));
    }
    if (version == latest)
        return;
    // The version is part of the database file and rolls back with the statements: when a step
    // from 3 to 5 fails, schema and number both stay at 3.
    inTransaction(*this, [&] {
        for (const QString &statement : migrations.statementsAfter(version))
            exec(statement);
        // PRAGMA takes no bound values; the version is a number of our own.
        exec(QStringLiteral("PRAGMA user_version = %1").arg(latest));
    });
}

ServerDatabase::~ServerDatabase()
{
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ServerDatabase::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

sqlite3 *ServerDatabase::handle() const
{
    const QVariant handle = connection().driver()->handle();
    // The variant holds a sqlite3 pointer, so its data is a pointer to that pointer; the type name
    // is checked before the cast.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void ServerDatabase::limitWork(std::chrono::steady_clock::time_point deadline, const QString &message)
{
    *m_workLimit = WorkLimit{deadline, message};
}

void ServerDatabase::unlimitWork()
{
    m_workLimit->reset();
}

void ServerDatabase::checkWorkLimit() const
{
    if (*m_workLimit && std::chrono::steady_clock::now() >= (*m_workLimit)->deadline)
        throw BackendError((*m_workLimit)->message);
}

// The deadline is checked first: once it has passed, the caller gets the limit's message and
// nothing is logged.
void ServerDatabase::failStatement(const QSqlQuery &query, const QString &sql) const
{
    checkWorkLimit(); // a statement stopped at the limit's deadline
    fail(query.lastError().text() + QStringLiteral(" in ") + sql);
}

QSqlQuery ServerDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failStatement(query, sql);
    // Qt counts placeholders from 0, so values must stand in the order of the statement's question
    // marks.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        failStatement(query, sql);
    return query;
}

QVariant ServerDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = exec(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void ServerDatabase::begin()
{
    if (!connection().transaction())
        fail(connection().lastError().text());
}

void ServerDatabase::commit()
{
    if (!connection().commit())
        fail(connection().lastError().text());
}

void ServerDatabase::rollback()
{
    // The result is ignored, so inTransaction can rethrow the error that led here.
    connection().rollback();
}
