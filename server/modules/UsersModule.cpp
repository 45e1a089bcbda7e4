/*
 * Keeps one row per signed-in user with their identity details, another with their AI model
 * settings, and reads back a stored summary of them. registerUserFunctions hands the registry the
 * table-creating statements and four handlers, which share no state of their own and reach the
 * database through the CallContext. Each handler takes the user's id from the session identity or
 * checks it against that identity, so a caller cannot pick another user's row. Both mutations
 * return null, so a client sees stored settings only through the query.
 */
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"
#include "server/modules/Tables.h"

/// users:ensureUser, users:getModelSettings, users:updateModelSettings, users:getUserSummary.
///
/// user_model_settings(userId PRIMARY KEY, inlineEditModel, agentModel, suggestionsEnabled, updatedAt): the
///     user's AI model settings; no row until a first update gives one of them.
/// user_summaries(userId PRIMARY KEY, summary, summaryUpdatedAt, memoryHash): the backend's summary of the
///     user (nothing writes it yet but tests; contextSearch:getProfileContext reads it too).

namespace {

const QString ensureUserName = QStringLiteral("users:ensureUser");
const QString updateSettingsName = QStringLiteral("users:updateModelSettings");

// The same list builds the SELECT and is passed on to read the row, so names, order and types stay
// in step. updatedAt is stored but not listed, so the query does not select it.
const Rows::Columns settingsColumns = {
    {QStringLiteral("inlineEditModel"), Rows::ColumnType::text},
    {QStringLiteral("agentModel"), Rows::ColumnType::text},
    {QStringLiteral("suggestionsEnabled"), Rows::ColumnType::boolean},
};

const Rows::Columns summaryColumns = {
    {QStringLiteral("summary"), Rows::ColumnType::text},
    {QStringLiteral("summaryUpdatedAt"), Rows::ColumnType::number},
    {QStringLiteral("memoryHash"), Rows::ColumnType::text},
};

// Inserts the user's row or refreshes it in one upsert keyed on clerkId, so repeated calls leave a
// single row.
QJsonValue ensureUser(CallContext &context, const QJsonObject &args)
{
    const QString clerkId = args.value(QStringLiteral("clerkId")).toString();
    // Checked before anything is written: the id becomes the row's key, so a mismatch must not
    // reach the upsert.
    if (clerkId != context.identity.subject)
        throw BackendError(QStringLiteral("%1: \"clerkId\" is not the signed-in user").arg(ensureUserName));
    // Others see this address as the user's (collaborator lists, owners' names), so it is the one the session
    // token vouches for; the "email" the application sends is ignored. A token without an address records none.
    const QString email = normalizedEmail(context.identity.email);
    // A missing name is bound below as a null QVariant, which is SQL NULL, and COALESCE then falls
    // back to the stored name.
    const std::optional<QString> fullName =
        Args::optionalText(ensureUserName, args, QStringLiteral("fullName"), Args::shortText);
    // One reading serves both time columns. The conflict branch does not set createdAt: calls at
    // 1000 and 5000 leave createdAt 1000 and updatedAt 5000.
    const double now = Rows::nowMs();
    // A full name left out keeps the one stored before: the sign-in service may not always give it.
    context.db.exec(
        QStringLiteral("INSERT INTO users (clerkId, email, fullName, createdAt, updatedAt) "
                       "VALUES (?, ?, ?, ?, ?) ON CONFLICT (clerkId) DO UPDATE SET "
                       "email = excluded.email, fullName = COALESCE(excluded.fullName, users.fullName), "
                       "updatedAt = excluded.updatedAt"),
        {clerkId, email, fullName ? QVariant(*fullName) : QVariant(QMetaType::fromType<QString>()), now, now});
    return QJsonValue(QJsonValue::Null);
}

QJsonValue getModelSettings(CallContext &context, const QJsonObject &)
{
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT %1 FROM user_model_settings WHERE userId = ?").arg(Rows::selectList(settingsColumns)),
        {context.identity.subject});
    return Rows::firstOrNull(query, settingsColumns);
}

// Changes only the settings given. It collects "column = ?" pieces with their values, makes sure
// the row exists, then runs one UPDATE.
QJsonValue updateModelSettings(CallContext &context, const QJsonObject &args)
{
    // The two lists must grow together, since placeholders are bound by position. With only
    // agentModel "x" given, the SET part ends as "agentModel = ?, updatedAt = ?" and the values
    // are "x", the time and the user id.
    QStringList assignments;
    QVariantList values;
    // These keys go into the SQL text as column names, so they must remain fixed literals and
    // never come from args.
    for (const QString &key : {QStringLiteral("inlineEditModel"), QStringLiteral("agentModel")}) {
        if (const std::optional<QString> model = Args::optionalText(updateSettingsName, args, key, Args::shortText)) {
            assignments.append(key + QStringLiteral(" = ?"));
            values.append(*model);
        }
    }
    // Tests for presence, not truth, so that an explicit false is stored as 0 instead of being
    // taken for a setting left out.
    if (args.contains(QStringLiteral("suggestionsEnabled"))) {
        assignments.append(QStringLiteral("suggestionsEnabled = ?"));
        values.append(args.value(QStringLiteral("suggestionsEnabled")).toBool() ? 1 : 0);
    }
    // Must come before updatedAt is appended, after which the list is never empty, and before the
    // insert, which would create a row without settings.
    if (assignments.isEmpty())
        return QJsonValue(QJsonValue::Null); // nothing given, nothing changes
    const double now = Rows::nowMs();
    // Does nothing when the user already has a row. A new row starts with its settings NULL, and
    // the UPDATE then fills in those given.
    context.db.exec(QStringLiteral("INSERT OR IGNORE INTO user_model_settings (userId, updatedAt) VALUES (?, ?)"),
                    {context.identity.subject, now});
    assignments.append(QStringLiteral("updatedAt = ?"));
    values.append(now);
    // Bound last because the WHERE placeholder follows all those of the SET part.
    values.append(context.identity.subject);
    context.db.exec(QStringLiteral("UPDATE user_model_settings SET %1 WHERE userId = ?").arg(assignments.join(u", ")),
                    values);
    return QJsonValue(QJsonValue::Null);
}

QJsonValue getUserSummary(CallContext &context, const QJsonObject &)
{
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT %1 FROM user_summaries WHERE userId = ?").arg(Rows::selectList(summaryColumns)),
        {context.identity.subject});
    return Rows::firstOrNull(query, summaryColumns);
}

} // namespace

void registerUserFunctions(FunctionRegistry &registry)
{
    // The userId primary keys hold each table to one row per user, which the INSERT OR IGNORE
    // above relies on.
    registry.addMigration(SchemaVersion::firstRelease, {
        QStringLiteral("CREATE TABLE IF NOT EXISTS user_model_settings (userId TEXT PRIMARY KEY, "
                       "inlineEditModel TEXT, agentModel TEXT, suggestionsEnabled INTEGER, updatedAt REAL NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS user_summaries (userId TEXT PRIMARY KEY, summary TEXT, "
                       "summaryUpdatedAt REAL, memoryHash TEXT)"),
    });

    registry.add({.name = ensureUserName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("clerkId"), ArgType::string},
                           {QStringLiteral("email"), ArgType::string},
                           {QStringLiteral("fullName"), ArgType::string, true}},
                  .handler = ensureUser,
                  .writes = {Table::users}});
    registry.add({.name = QStringLiteral("users:getModelSettings"),
                  .kind = FunctionKind::query,
                  .args = {},
                  .handler = getModelSettings,
                  .reads = {Table::userModelSettings}});
    registry.add({.name = updateSettingsName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("inlineEditModel"), ArgType::string, true},
                           {QStringLiteral("agentModel"), ArgType::string, true},
                           {QStringLiteral("suggestionsEnabled"), ArgType::boolean, true}},
                  .handler = updateModelSettings,
                  .writes = {Table::userModelSettings}});
    registry.add({.name = QStringLiteral("users:getUserSummary"),
                  .kind = FunctionKind::query,
                  .args = {},
                  .handler = getUserSummary,
                  .reads = {Table::userSummaries}});
}
