#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <optional>

/// Tables of the users, documents, folders, memories, context and system-prompt modules that are not
/// shared through Tables.h, named for the functions' reads and writes lists.
namespace Table {
inline const QString userModelSettings = QStringLiteral("user_model_settings");
inline const QString userSummaries = QStringLiteral("user_summaries");
inline const QString documentFolders = QStringLiteral("document_folders");
inline const QString userMemories = QStringLiteral("user_memories");
inline const QString contextNodes = QStringLiteral("context_nodes");
inline const QString systemPrompts = QStringLiteral("system_prompts");
} // namespace Table

/// Reading rows into the JSON records the application decodes (keys = column names; a NULL column is
/// left out, never written as null).
namespace Rows {

enum class ColumnType { text, number, boolean };

struct Column
{
    QString name;
    ColumnType type;
};
using Columns = QList<Column>;

/// "a, b, c" for a SELECT list (text columns as their UTF-8 bytes, which object() reads).
QString selectList(const Columns &columns);
/// The current row of a query selected with selectList(columns).
QJsonObject object(const QSqlQuery &query, const Columns &columns);
/// The current row's record as compact JSON text, as object() makes it; written straight from the row, for large
/// lists that go to a client.
QByteArray json(const QSqlQuery &query, const Columns &columns);
/// Every remaining row.
QJsonArray array(QSqlQuery &query, const Columns &columns);
/// The first row, or null when there is none.
QJsonValue firstOrNull(QSqlQuery &query, const Columns &columns);

/// A fresh server-side record id: 32 random lower-case hexadecimal digits.
QString newRecordId();
/// The time in force (Clock::current()) in milliseconds since 1970.
double nowMs();

} // namespace Rows

/// Checks of argument values beyond their JSON type (which the registry checks). Every failure throws
/// BackendError with "<function>: argument "<name>" ..." like the registry's own messages.
namespace Args {

/// A text argument of at most maxBytes bytes in UTF-8.
QString text(const QString &function, const QJsonObject &args, const QString &name, qsizetype maxBytes);
/// An optional text argument; none when the key is absent.
std::optional<QString> optionalText(const QString &function, const QJsonObject &args, const QString &name,
                                    qsizetype maxBytes);
/// A UUID text (8-4-4-4-12, either case), returned in its upper-case form.
QString uuid(const QString &function, const QJsonObject &args, const QString &name);
/// A whole number within [minimum, maximum].
double wholeNumber(const QString &function, const QJsonObject &args, const QString &name, double minimum,
                   double maximum);
/// A read limit: the number rounded down and clamped to [1, maximum].
int limit(const QJsonObject &args, const QString &name, int maximum = 1000);

/// Text sizes used by the modules.
constexpr qsizetype shortText = 4 * 1024;
constexpr qsizetype longText = 1024 * 1024;

} // namespace Args
