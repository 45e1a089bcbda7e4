#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Migrations;

/// The backend's SQLite database ("backend.sqlite" in its data folder, WAL mode, every commit synced to disk).
/// Every statement takes its values as bound parameters. Failures throw BackendError with a generic message; the
/// detail goes to the log.
class ServerDatabase
{
public:
    /// Opens or creates the database and brings its schema to the latest version, all steps in one transaction.
    /// Throws BackendError when it cannot be opened or was written by a newer version.
    ServerDatabase(const QString &filePath, const Migrations &migrations);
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

private:
    void migrate(const QString &filePath, const Migrations &migrations);

    QString m_connectionName;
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
