/*
 * Keeps one row per person and document in the presence table and reports the live ones to the
 * document's other readers. updatePresence and heartbeat both go through touch, which checks
 * access, merges the arguments into the caller's live state, clears out expired rows and writes
 * the result back. leaveDocument removes the caller's row at once; otherwise it simply ages out.
 * Reading, merging and clearing share the cutoff of expiryCutoffMs, so they agree on which rows
 * are live.
 */
#include "platform/Clock.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/modules/DocumentAccess.h"
#include "server/modules/Modules.h"
#include "server/modules/Presence.h"
#include "server/modules/Tables.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>
#include <optional>

// Who has a document open, where their caret or selection is and whether they type. An entry lives while
// updates or heartbeats keep coming; readers of the document see everyone present but themselves.

namespace {
const QString presenceTable = QStringLiteral("presence");
// One text for both cases, so the caller cannot tell a missing document from a forbidden one.
const QString presenceRefused = QStringLiteral("The document was not found or you may not open it.");

/// One person's state in one document; absent values are unknown.
struct PresenceState
{
    std::optional<qint64> cursorPosition;
    std::optional<qint64> selectionStart;
    std::optional<qint64> selectionEnd;
    std::optional<bool> isTyping;
};

double nowMs()
{
    return double(Clock::current().now().toMSecsSinceEpoch());
}

// A row is live while its updatedAt is greater than this, and expired when equal or less. With the
// clock at 100000 ms the cutoff is 70000: a row renewed at 70001 still counts, one renewed at
// 70000 does not.
double expiryCutoffMs()
{
    return nowMs() - double(presenceLifetime.count());
}

QString documentIdOf(const QJsonObject &args)
{
    return args.value(QLatin1String("documentId")).toString();
}

std::optional<qint64> position(const QJsonObject &args, const QString &key)
{
    const QJsonValue value = args.value(key);
    if (value.isUndefined())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^53 is the bound up to which a double holds every whole number exactly, so the conversion
    // to qint64 loses nothing. 12 passes, while -1 and 12.5 are refused.
    if (number < 0 || number > 9'007'199'254'740'992.0 || std::floor(number) != number)
        throw BackendError(QStringLiteral("%1 must be a whole number that is not negative.").arg(key));
    return qint64(number);
}

QVariant sqlValue(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// NULL has to be tested first, because toLongLong() would turn it into 0, a valid position.
std::optional<qint64> optionalPosition(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// Reporting a caret replaces the selection and the reverse: a person has one or the other.
PresenceState applied(PresenceState state, const QJsonObject &args)
{
    const auto cursor = position(args, QStringLiteral("cursorPosition"));
    const auto start = position(args, QStringLiteral("selectionStart"));
    const auto end = position(args, QStringLiteral("selectionEnd"));
    // One reported position replaces all three: with a stored selection of 4 to 9, a
    // cursorPosition of 12 leaves the caret at 12 and both selection ends unknown. When none is
    // reported, as in a heartbeat, the stored ones stay.
    if (cursor || start || end) {
        state.cursorPosition = cursor;
        state.selectionStart = start;
        state.selectionEnd = end;
    }
    if (args.contains(QLatin1String("isTyping")))
        state.isTyping = args.value(QLatin1String("isTyping")).toBool();
    return state;
}

// The caller's live entry; an expired one counts as none.
std::optional<PresenceState> currentState(ServerDatabase &db, const QString &documentId, const QString &userId)
{
    // The time condition matters even though touch deletes expired rows, since that happens only
    // after this read: without it, a returning person would get their old caret back.
    QSqlQuery query = db.exec(QStringLiteral("SELECT cursorPosition, selectionStart, selectionEnd, isTyping "
                                             "FROM presence WHERE documentId = ? AND userId = ? AND updatedAt > ?"),
                              {documentId, userId, expiryCutoffMs()});
    if (!query.next())
        return std::nullopt;
    const QVariant typing = query.value(3);
    return PresenceState{optionalPosition(query.value(0)), optionalPosition(query.value(1)),
                         optionalPosition(query.value(2)),
                         typing.isNull() ? std::nullopt : std::optional<bool>(typing.toBool())};
}

// Writes the caller's entry with the changes in args (none for a heartbeat) and renews it.
void touch(CallContext &context, const QJsonObject &args)
{
    const QString documentId = documentIdOf(args);
    const QString &userId = context.identity.subject;
    // Checked on heartbeats too, so someone who has lost access cannot keep their entry alive.
    if (documentRole(context.db, documentId, userId) < DocumentRole::read)
        throw BackendError(presenceRefused);
    // A bad position throws here, before anything is written.
    const PresenceState state = applied(currentState(context.db, documentId, userId).value_or(PresenceState{}), args);
    // Clears expired rows of all documents, not just this one. It must come before the insert: the
    // caller's own expired row would otherwise cause a conflict and keep its old joinedAt, where a
    // return after expiry should count as a new arrival.
    context.db.exec(QStringLiteral("DELETE FROM presence WHERE updatedAt <= ?"), {expiryCutoffMs()});
    const double now = nowMs();
    // joinedAt is missing from the update list on purpose: someone who joined at 1000 and beats at
    // 16000 keeps joinedAt 1000, and with it their place in getPresence's order.
    context.db.exec(QStringLiteral("INSERT INTO presence (documentId, userId, cursorPosition, selectionStart, "
                                   "selectionEnd, isTyping, joinedAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                   "ON CONFLICT (documentId, userId) DO UPDATE SET "
                                   "cursorPosition = excluded.cursorPosition, "
                                   "selectionStart = excluded.selectionStart, selectionEnd = excluded.selectionEnd, "
                                   "isTyping = excluded.isTyping, "
                                   "updatedAt = excluded.updatedAt"),
                    {documentId, userId, sqlValue(state.cursorPosition), sqlValue(state.selectionStart),
                     sqlValue(state.selectionEnd), state.isTyping ? QVariant(*state.isTyping) : QVariant(), now, now});
}

QJsonValue updatePresence(CallContext &context, const QJsonObject &args)
{
    touch(context, args);
    return {};
}

QJsonValue heartbeat(CallContext &context, const QJsonObject &args)
{
    // Passes on the document id alone, so the merge changes nothing and only updatedAt moves.
    touch(context, QJsonObject{{QStringLiteral("documentId"), documentIdOf(args)}});
    return {};
}

QJsonValue leaveDocument(CallContext &context, const QJsonObject &args)
{
    // Needs no access check, as it can delete only the caller's own row; if there is none, nothing
    // happens.
    context.db.exec(QStringLiteral("DELETE FROM presence WHERE documentId = ? AND userId = ?"),
                    {documentIdOf(args), context.identity.subject});
    return {};
}

// A stable colour per user, as "#RRGGBB".
QString colorOf(const QString &userId)
{
    static const QStringList palette{
        QStringLiteral("#E57373"), QStringLiteral("#64B5F6"), QStringLiteral("#81C784"), QStringLiteral("#FFB74D"),
        QStringLiteral("#BA68C8"), QStringLiteral("#4DB6AC"), QStringLiteral("#F06292"), QStringLiteral("#7986CB"),
        QStringLiteral("#A1887F"), QStringLiteral("#4DD0E1"),
    };
    // A fixed hash gives the same colour after a restart, which qHash with its per-process seed
    // would not.
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    // The cast matters where char is signed: a first byte of 0xE9 is 233 and picks index 3,
    // "#FFB74D", but as -23 it would give a negative index. Different users can share a colour.
    return palette.at(quint8(digest.at(0)) % palette.size());
}

// Leaves the key out for an unknown position, so that readers can tell it from position 0.
void insertPosition(QJsonObject &entry, const QString &key, const QVariant &value)
{
    if (!value.isNull())
        entry.insert(key, double(value.toLongLong()));
}

// Live entries of people who may still read the document, in the order they came.
QJsonValue getPresence(CallContext &context, const QJsonObject &args)
{
    const QString documentId = documentIdOf(args);
    if (documentRole(context.db, documentId, context.identity.subject) < DocumentRole::read)
        return QJsonArray();
    // The owner and accepted collaborators pass the filter, which hides a live row whose owner has
    // since lost access. The join on users is a left join, so a person without a row there still
    // appears, with an empty name; an empty fullName falls back to the email.
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT p.userId, COALESCE(NULLIF(u.fullName, ''), u.email, ''), p.cursorPosition, "
                       "p.selectionStart, p.selectionEnd, p.isTyping FROM presence p "
                       "JOIN documents d ON d.swiftDataId = p.documentId "
                       "LEFT JOIN users u ON u.clerkId = p.userId "
                       "WHERE p.documentId = ? AND p.userId <> ? AND p.updatedAt > ? AND (p.userId = d.userId "
                       "OR EXISTS (SELECT 1 FROM collaborators c WHERE c.documentId = p.documentId "
                       "AND c.userId = p.userId AND c.status = 'accepted')) ORDER BY p.joinedAt, p.userId"),
        {documentId, context.identity.subject, expiryCutoffMs()});
    QJsonArray result;
    while (query.next()) {
        const QString userId = query.value(0).toString();
        QJsonObject entry{{QStringLiteral("userId"), userId},
                          {QStringLiteral("displayName"), query.value(1).toString()},
                          {QStringLiteral("color"), colorOf(userId)}};
        insertPosition(entry, QStringLiteral("cursorPosition"), query.value(2));
        insertPosition(entry, QStringLiteral("selectionStart"), query.value(3));
        insertPosition(entry, QStringLiteral("selectionEnd"), query.value(4));
        if (!query.value(5).isNull())
            entry.insert(QStringLiteral("isTyping"), query.value(5).toBool());
        result.append(entry);
    }
    return result;
}

QStringList presenceSchema()
{
    // The upsert in touch relies on this primary key as its conflict target.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS presence (documentId TEXT NOT NULL, userId TEXT NOT NULL, "
                           "cursorPosition INTEGER, selectionStart INTEGER, selectionEnd INTEGER, isTyping INTEGER, "
                           "joinedAt REAL NOT NULL, updatedAt REAL NOT NULL, PRIMARY KEY (documentId, userId))")};
}
} // namespace

void registerPresenceFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, presenceSchema());
    const ArgSpec documentId{QStringLiteral("documentId"), ArgType::string};
    const QStringList writes{presenceTable};
    registry.add({.name = QStringLiteral("presence:updatePresence"), .kind = FunctionKind::mutation,
                  .args = {documentId, {QStringLiteral("cursorPosition"), ArgType::number, true},
                           {QStringLiteral("selectionStart"), ArgType::number, true},
                           {QStringLiteral("selectionEnd"), ArgType::number, true},
                           {QStringLiteral("isTyping"), ArgType::boolean, true}},
                  .handler = updatePresence, .writes = writes});
    registry.add({.name = QStringLiteral("presence:heartbeat"), .kind = FunctionKind::mutation, .args = {documentId},
                  .handler = heartbeat, .writes = writes});
    registry.add({.name = QStringLiteral("presence:leaveDocument"), .kind = FunctionKind::mutation,
                  .args = {documentId}, .handler = leaveDocument, .writes = writes});
    // Entries expire without any write, so the table list alone would not reveal that the answer
    // has changed; changesOverTime declares this. The joined tables are listed because names and
    // access come from them.
    registry.add({.name = QStringLiteral("presence:getPresence"), .kind = FunctionKind::query, .args = {documentId},
                  .handler = getPresence,
                  .reads = {presenceTable, Table::documents, Table::collaborators, Table::users},
                  .changesOverTime = true});
}
