#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>

class Migrations;
struct sqlite3;

/// The backend's SQLite database ("backend.sqlite" in its data folder, WAL mode, every commit synced to disk).
/// Every statement takes its values as bound parameters. Failures throw BackendError with a generic message; the
/// detail goes to the log.
class ServerDatabase
{
public:
    /// Opens or creates the database and brings its schema to the latest version, all steps in one transaction.
    /// Throws BackendError when it cannot be opened or was written by a newer version.
    ServerDatabase(const QString &filePath, const Migrations &migrations);
    /// Opens a read-only connection to a database another ServerDatabase made, for reads on another thread (the
    /// connection belongs to the thread that opens it). Throws BackendError when it cannot be opened.
    static std::unique_ptr<ServerDatabase> readOnly(const QString &filePath);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    /// Runs a statement with positional values; returns the executed query for reading rows.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    /// The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    void begin();
    void commit();
    void rollback();

    QSqlDatabase connection() const;
    /// SQLite's own handle of the connection, for what Qt's driver does not offer.
    sqlite3 *handle() const;

    /// Stops any statement that runs past the deadline: it throws BackendError with the message. Until
    /// unlimitWork(); statements started after the deadline stop at once.
    void limitWork(std::chrono::steady_clock::time_point deadline, const QString &message);
    void unlimitWork();
    /// Throws the work limit's BackendError once its deadline has passed, for work done between statements.
    void checkWorkLimit() const;

private:
    struct ReadOnly
    {
    };
    ServerDatabase(const QString &filePath, ReadOnly);
    void open(const QString &filePath, const QString &options);
    void migrate(const QString &filePath, const Migrations &migrations);
    [[noreturn]] void failStatement(const QSqlQuery &query, const QString &sql) const;

    struct WorkLimit
    {
        std::chrono::steady_clock::time_point deadline;
        QString message;
    };

    QString m_connectionName;
    /// Read by SQLite's progress handler; its address stays the same while the connection is open.
    std::unique_ptr<std::optional<WorkLimit>> m_workLimit = std::make_unique<std::optional<WorkLimit>>();
};

/// Limits the work of a database for as long as it lives (ServerDatabase::limitWork).
class WorkLimitScope
{
public:
    WorkLimitScope(ServerDatabase &db, std::chrono::steady_clock::time_point deadline, const QString &message)
        : m_db(db)
    {
        m_db.limitWork(deadline, message);
    }
    ~WorkLimitScope() { m_db.unlimitWork(); }
    WorkLimitScope(const WorkLimitScope &) = delete;
    WorkLimitScope &operator=(const WorkLimitScope &) = delete;

private:
    ServerDatabase &m_db;
};

/// Runs a block in a transaction: commits when it returns, rolls back when it throws.
template <typename Body>
auto inTransaction(ServerDatabase &db, Body body)
{
    db.begin();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.commit();
        } else {
            auto result = body();
            db.commit();
            return result;
        }
    } catch (...) {
        db.rollback();
        throw;
    }
}
