#include "server/ServerDatabase.h"

#include "platform/Log.h"
#include "server/BackendError.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <atomic>

namespace {
QString nextConnectionName()
{
    static std::atomic_int counter{0};
    return QStringLiteral("folivo-backend-%1").arg(counter++);
}

[[noreturn]] void fail(const QString &detail)
{
    Log::line(QStringLiteral("[Backend] Database error: ") + detail);
    throw BackendError(QStringLiteral("The backend could not complete the request."));
}
} // namespace

ServerDatabase::ServerDatabase(const QString &filePath, const QStringList &schema)
    : m_connectionName(nextConnectionName())
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(filePath);
        if (!db.open()) {
            const QString error = db.lastError().text();
            db = {};
            QSqlDatabase::removeDatabase(m_connectionName);
            throw BackendError(QStringLiteral("The backend database %1 could not be opened: %2").arg(filePath, error));
        }
    }
    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        for (const QString &statement : schema)
            exec(statement);
    } catch (...) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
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

QSqlQuery ServerDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError().text() + QStringLiteral(" in ") + sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        fail(query.lastError().text() + QStringLiteral(" in ") + sql);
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
    connection().rollback();
}
