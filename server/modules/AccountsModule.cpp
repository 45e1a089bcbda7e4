#include "server/FunctionRegistry.h"
#include "server/Migrations.h"
#include "server/modules/Modules.h"

void registerAccountTables(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::accounts,
                          {
                              // Times are milliseconds since 1970. Addresses are stored normalized
                              // (lower case, trimmed).
                              QStringLiteral("CREATE TABLE accounts (id TEXT PRIMARY KEY, email "
                                             "TEXT NOT NULL UNIQUE, "
                                             "firstName TEXT NOT NULL DEFAULT '', lastName TEXT "
                                             "NOT NULL DEFAULT '', "
                                             "createdAt INTEGER NOT NULL)"),
                              QStringLiteral("CREATE TABLE account_passwords (userId TEXT PRIMARY "
                                             "KEY, hash TEXT NOT NULL)"),
                              QStringLiteral("CREATE TABLE account_identities (provider TEXT NOT NULL, "
                                             "subject TEXT NOT NULL, "
                                             "userId TEXT NOT NULL, PRIMARY KEY (provider, subject))"),
                              // A pending sign-up (userId empty until its code is accepted) or
                              // second factor of a sign-in. A NULL
                              // codeHash matches no code: a used or spent code, or a sign-up of an
                              // address that has an account.
                              QStringLiteral("CREATE TABLE account_challenges (id TEXT PRIMARY "
                                             "KEY, purpose TEXT NOT NULL, "
                                             "email TEXT NOT NULL, userId TEXT NOT NULL DEFAULT "
                                             "'', passwordHash TEXT NOT NULL DEFAULT '', "
                                             "firstName TEXT NOT NULL DEFAULT '', lastName TEXT "
                                             "NOT NULL DEFAULT '', codeHash TEXT, "
                                             "expiresAt INTEGER NOT NULL, attempts INTEGER NOT "
                                             "NULL DEFAULT 0, createdAt INTEGER NOT NULL)"),
                              QStringLiteral("CREATE TABLE account_sessions (id TEXT PRIMARY KEY, "
                                             "userId TEXT NOT NULL, "
                                             "secretHash TEXT NOT NULL UNIQUE, createdAt INTEGER "
                                             "NOT NULL, lastUsedAt INTEGER NOT NULL, "
                                             "revokedAt INTEGER)"),
                              QStringLiteral("CREATE INDEX account_sessions_by_user ON "
                                             "account_sessions (userId)"),
                              QStringLiteral("CREATE TABLE account_events (id INTEGER PRIMARY KEY "
                                             "AUTOINCREMENT, userId TEXT NOT NULL, "
                                             "kind TEXT NOT NULL, at INTEGER NOT NULL, "
                                             "clientAddress TEXT NOT NULL DEFAULT '')"),
                          });
    // A "link" challenge holds the outside identity that waits for the account's owner: the owner's code, or
    // the owner signed in, links it.
    registry.addMigration(SchemaVersion::linksAndModelUsage,
                          {QStringLiteral("ALTER TABLE account_challenges ADD COLUMN provider TEXT NOT NULL DEFAULT ''"),
                           QStringLiteral("ALTER TABLE account_challenges ADD COLUMN subject TEXT NOT NULL DEFAULT ''")});
}
