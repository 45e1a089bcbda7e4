#pragma once

#include "server/Identity.h"
#include "server/Migrations.h"
#include "server/RecordList.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BackendCore;
class ServerDatabase;

/// The three kinds of backend function: queries read and can be subscribed to, mutations write in one
/// transaction, actions may take their time (and call out) and write through mutations of their own.
enum class FunctionKind { query, mutation, action };

/// The JSON types a function argument may have.
enum class ArgType { string, number, boolean };

/// One named argument of a backend function.
struct ArgSpec
{
    QString name;
    ArgType type;
    bool optional = false;
};

/// What a function body can reach: the verified caller, the database and the core.
struct CallContext
{
    const Identity &identity;
    ServerDatabase &db;
    BackendCore &core;
};

using SyncHandler = std::function<QJsonValue(CallContext &, const QJsonObject &)>;
using ActionHandler = std::function<QCoro::Task<QJsonValue>(CallContext, QJsonObject)>;

/// One backend function: its name ("module:function"), kind, arguments and body. Arguments are checked
/// against the list before the body runs: a missing required one, one of another type or an unknown key
/// is refused with a clear message.
struct FunctionSpec
{
    QString name;
    FunctionKind kind;
    QList<ArgSpec> args;
    SyncHandler handler;       // queries and mutations
    ActionHandler action = {}; // actions
    /// Tables a query reads: it is evaluated again after a mutation that writes one of them (every
    /// mutation, when empty).
    QStringList reads = {};
    /// Tables a mutation writes (every table, when empty).
    QStringList writes = {};
    /// A query whose result changes with the time alone (expiring entries): evaluated again periodically.
    bool changesOverTime = false;
    /// A query whose result is a list of records of rows with revisions: its subscriptions follow it by the rows'
    /// revisions (the handler gives the same list, for one-shot calls).
    std::optional<RecordListQuery> recordList = {};
    /// A query that may read long (a search): it runs on a read-only connection of a worker thread (ReadWorkers),
    /// never on the server's thread. Its handler reads only its context's identity and database.
    bool readsOffThread = false;
};

/// The functions the backend offers and the migrations of their tables.
class FunctionRegistry
{
public:
    void add(FunctionSpec spec);
    /// Appends statements of a module's tables to the migration step of that schema version (SchemaVersion).
    void addMigration(int version, const QStringList &statements);
    /// Declares a table whose rows each belong to one user that alone reads and writes them: a write to it makes
    /// only that user's subscriptions stale.
    void addUserScopedTable(const QString &table);

    /// The function, or none for an unknown name.
    const FunctionSpec *find(const QString &name) const;
    const Migrations &migrations() const { return m_migrations; }
    /// Whether the table was declared with addUserScopedTable().
    bool isUserScoped(const QString &table) const { return m_userScopedTables.contains(table); }

private:
    QHash<QString, FunctionSpec> m_functions;
    Migrations m_migrations;
    QSet<QString> m_userScopedTables;
};

/// The longest text argument of a query, in bytes of UTF-8: what a query is asked about is short (mutations keep
/// their own limits).
constexpr qsizetype maxQueryTextBytes = 64 * 1024;

/// Throws BackendError unless the arguments match the function's list (and a query's texts are within
/// maxQueryTextBytes).
void validateArguments(const FunctionSpec &spec, const QJsonObject &args);
