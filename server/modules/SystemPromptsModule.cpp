#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"
#include "server/modules/SystemPromptsModuleTexts.h"

/// systemPrompts:getActivePrompt and the seeding of the prompts the backend ships.
///
/// system_prompts(_id PRIMARY KEY, name, prompt, version, isActive, description, createdAt, updatedAt,
///     UNIQUE (name, version)): server data, the same for every user. Several versions of a name may be
///     stored; the active one of the highest version is served. An operator changes a prompt by adding a
///     higher version (or by clearing isActive); seeding never overwrites or reactivates a stored row.

namespace {

const Rows::Columns promptColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},         {QStringLiteral("name"), Rows::ColumnType::text},
    {QStringLiteral("prompt"), Rows::ColumnType::text},      {QStringLiteral("version"), Rows::ColumnType::number},
    {QStringLiteral("isActive"), Rows::ColumnType::boolean}, {QStringLiteral("description"), Rows::ColumnType::text},
    {QStringLiteral("createdAt"), Rows::ColumnType::number}, {QStringLiteral("updatedAt"), Rows::ColumnType::number},
};

QJsonValue getActivePrompt(CallContext &context, const QJsonObject &args)
{
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT %1 FROM system_prompts WHERE name = ? AND isActive = 1 "
                                                     "ORDER BY version DESC LIMIT 1")
                                          .arg(Rows::selectList(promptColumns)),
                                      {args.value(QStringLiteral("name")).toString()});
    return Rows::firstOrNull(query, promptColumns);
}

} // namespace

void registerSystemPromptFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, {
        QStringLiteral("CREATE TABLE IF NOT EXISTS system_prompts (_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                       "prompt TEXT NOT NULL, version REAL NOT NULL, isActive INTEGER NOT NULL, description TEXT, "
                       "createdAt REAL NOT NULL, updatedAt REAL NOT NULL, UNIQUE (name, version))"),
    });

    registry.add({.name = QStringLiteral("systemPrompts:getActivePrompt"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("name"), ArgType::string}},
                  .handler = getActivePrompt,
                  .reads = {Table::systemPrompts}});
}

void seedSystemPrompts(ServerDatabase &db)
{
    inTransaction(db, [&] {
        const double now = Rows::nowMs();
        for (const BuiltInSystemPrompt &prompt : builtInSystemPrompts()) {
            db.exec(QStringLiteral("INSERT OR IGNORE INTO system_prompts (_id, name, prompt, version, isActive, "
                                   "description, createdAt, updatedAt) VALUES (?, ?, ?, ?, 1, ?, ?, ?)"),
                    {Rows::newRecordId(), prompt.name, prompt.prompt, double(prompt.version), prompt.description, now,
                     now});
        }
    });
}
