/*
 * Runs fixed SELECT statements on the chat database and turns their rows into links, messages and
 * contacts. Each query method hands runQuery a bind function and a row reader; runQuery starts the
 * folder access, opens the file, steps through the rows and releases everything before it returns.
 * The row readers append to a list in the calling method, and linkRecords splits a message's text
 * into separate links. Nothing suspends during a query, so these coroutines block their thread
 * until the rows are read.
 */
#include "CommandMessages/iMessageReader.h"

#include "CommandMessages/MessageError.h"
#include "CommandMessages/MessagesFolderDialog.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {
// LIKE is only a coarse filter; the pattern in linkRecords decides what a link is. The LEFT JOIN
// keeps messages without a handle, whose handle column is then NULL.
const char *const recentURLsStatement = "SELECT m.ROWID, m.text, m.date, m.is_from_me, h.id as handle\n"
                                        "FROM message m\n"
                                        "LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
                                        "WHERE m.text LIKE '%http%'\n"
                                        "ORDER BY m.date DESC\n"
                                        "LIMIT ?";
const char *const messagesStatement = "SELECT m.ROWID, m.text, m.date, m.is_from_me, h.id as handle\n"
                                      "FROM message m\n"
                                      "LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
                                      "WHERE h.id LIKE ? OR h.id LIKE ?\n"
                                      "ORDER BY m.date DESC\n"
                                      "LIMIT ?";
// The parentheses matter: AND binds tighter than OR, so without them a handle matching the first
// pattern would bring messages without "http".
const char *const urlsStatement = "SELECT m.ROWID, m.text, m.date, m.is_from_me, h.id as handle\n"
                                  "FROM message m\n"
                                  "LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
                                  "WHERE (h.id LIKE ? OR h.id LIKE ?) AND m.text LIKE '%http%'\n"
                                  "ORDER BY m.date DESC\n"
                                  "LIMIT ?";
// The inner join leaves out handles that have no message.
const char *const recentContactsStatement = "SELECT DISTINCT h.id, h.service\n"
                                            "FROM handle h\n"
                                            "JOIN message m ON m.handle_id = h.ROWID\n"
                                            "ORDER BY m.date DESC\n"
                                            "LIMIT ?";

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

/// Stops the query's access when the query ends, however it ends.
class AccessScope
{
public:
    explicit AccessScope(MessagesDatabaseAccess &access) : m_access(access) {}
    ~AccessScope() { m_access.stopAccess(); }
    AccessScope(const AccessScope &) = delete;
    AccessScope &operator=(const AccessScope &) = delete;

private:
    MessagesDatabaseAccess &m_access;
};

/// Called for each row; false ends the rows.
using RowReader = std::function<bool(sqlite3_stmt *)>;

/// Opens the database read-only inside the access, prepares the statement, binds through bind and hands each row
/// to readRow. A step that brings no row (done, busy or an error) ends the rows: what was read stays the result.
/// Statement, connection and access are released in this order on every way out.
void runQuery(MessagesDatabaseAccess &access, const char *statementText,
              const std::function<void(sqlite3_stmt *)> &bind, const RowReader &readRow)
{
    const std::optional<QString> file = access.startAccess();
    if (!file)
        throw MessageError(MessageError::Kind::accessDenied);
    // Locals die in reverse order, so this must stay above the connection; declared below it, it
    // would end the access while the database is still open.
    const AccessScope scope(access);
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(*file).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands back a handle even when opening fails, and it must be closed too, so it
    // gets its owner before the result is checked.
    const Connection connection(handle, &sqlite3_close);
    if (opened != SQLITE_OK)
        throw MessageError(MessageError::Kind::databaseOpenFailed);
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(handle, statementText, -1, &prepared, nullptr) != SQLITE_OK)
        throw MessageError::queryFailed(QString::fromUtf8(sqlite3_errmsg(handle)));
    // sqlite3_close refuses a connection that still has statements, so the statement is declared
    // later and finalized first.
    const Statement statement(prepared, &sqlite3_finalize);
    bind(prepared);
    while (sqlite3_step(prepared) == SQLITE_ROW) {
        if (!readRow(prepared))
            break;
    }
}

/// Limits beyond 32 bits are clamped; a negative limit stays negative, which SQLite reads as no limit.
int boundLimit(qint64 limit)
{
    // For example, 5,000,000,000 becomes 2,147,483,647 instead of wrapping round to an unrelated
    // number.
    return int(std::clamp<qint64>(limit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the local array is gone by the time
    // the statement is stepped. The length is in UTF-8 bytes, not characters.
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

/// The handle's two patterns: holding it, or equal to it.
void bindHandle(sqlite3_stmt *statement, const QString &handle)
{
    // For "555" the patterns are "%555%" and "555". They take parameters 1 and 2, so the
    // statements used with this function keep their limit at 3.
    bindText(statement, 1, QLatin1Char('%') + handle + QLatin1Char('%'));
    bindText(statement, 2, handle);
}

// Keeps NULL apart from empty text: NULL gives none, "" gives an empty string. SQLite's buffer
// lasts only until the next step, so the text is copied here.
std::optional<QString> textColumn(sqlite3_stmt *statement, int column)
{
    const unsigned char *text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

/// A date column counts nanoseconds since 2001-01-01 00:00:00 UTC.
QDateTime timestampColumn(sqlite3_stmt *statement, int column)
{
    static const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Example: 86,400,000,000,000 ns is 86,400,000 ms, which gives 2001-01-02 00:00 UTC. Fractions
    // round to the nearest millisecond, negative values fall before 2001, and a NULL column reads
    // as 0, the reference date itself.
    const double milliseconds = double(sqlite3_column_int64(statement, column)) / 1'000'000.0;
    return referenceDate.addMSecs(std::llround(milliseconds));
}

QString handleColumn(sqlite3_stmt *statement, int column)
{
    return textColumn(statement, column).value_or(QStringLiteral("Unknown"));
}
} // namespace

iMessageReader::iMessageReader() : iMessageReader(UserDefaults::standard(), chooseMessagesFolder)
{
}

// The access object keeps a reference to the defaults, so they must outlive the reader. The
// pattern ends a link at white space, an angle bracket or a quote; a full stop or closing
// parenthesis right after a link stays part of it.
iMessageReader::iMessageReader(UserDefaults &defaults, MessagesDatabaseAccess::FolderChoice chooseFolder)
    : m_dbAccess(defaults, std::move(chooseFolder))
    , m_urlPattern(QStringLiteral("https?://[^\\s<>\"\']+"),
                   QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
{
}

bool iMessageReader::hasAccess() const
{
    return m_dbAccess.hasAccess();
}

QCoro::Task<bool> iMessageReader::requestAccess()
{
    co_return co_await m_dbAccess.requestAccess();
}

QList<MessageWithURL> iMessageReader::linkRecords(sqlite3_stmt *row) const
{
    QList<MessageWithURL> records;
    const std::optional<QString> text = textColumn(row, 1);
    if (!text)
        return records;
    const qint64 id = sqlite3_column_int64(row, 0);
    const QString sender = sqlite3_column_int(row, 3) != 0 ? QStringLiteral("Me") : handleColumn(row, 4);
    const QDateTime timestamp = timestampColumn(row, 2);
    QRegularExpressionMatchIterator matches = m_urlPattern.globalMatch(*text);
    while (matches.hasNext()) {
        // Strict parsing makes a malformed match invalid instead of repairing it, and such matches
        // are dropped. Each remaining link gets its own record, with the whole message text
        // repeated in it.
        const QUrl url(matches.next().captured(), QUrl::StrictMode);
        if (url.isValid())
            records.append(MessageWithURL{id, url, sender, std::nullopt, timestamp, *text});
    }
    return records;
}

// The limit counts messages, not links: with limit 1 and three links in the newest message, three
// records come back.
QCoro::Task<QList<MessageWithURL>> iMessageReader::recentURLs(qint64 limit)
{
    QList<MessageWithURL> links;
    const auto bind = [limit](sqlite3_stmt *statement) { sqlite3_bind_int(statement, 1, boundLimit(limit)); };
    // The reader may hold links by reference because runQuery is finished with it before this
    // coroutine goes on.
    const RowReader readRow = [this, &links](sqlite3_stmt *row) {
        links.append(linkRecords(row));
        return true;
    };
    runQuery(m_dbAccess, recentURLsStatement, bind, readRow);
    if (links.isEmpty())
        throw MessageError(MessageError::Kind::noURLsFound);
    co_return links;
}

// No match gives an empty list here, not an error as in the link queries.
QCoro::Task<QList<Messages::Message>> iMessageReader::messages(QString handle, qint64 limit)
{
    QList<Messages::Message> found;
    const auto bind = [&handle, limit](sqlite3_stmt *statement) {
        bindHandle(statement, handle);
        sqlite3_bind_int(statement, 3, boundLimit(limit));
    };
    const RowReader readRow = [&found](sqlite3_stmt *row) {
        // A message without text is kept with an empty one. Unlike linkRecords, this leaves the
        // handle in place for the user's own messages and marks them by the flag alone.
        found.append(Messages::Message{sqlite3_column_int64(row, 0), textColumn(row, 1).value_or(QString()),
                                       handleColumn(row, 4), std::nullopt, timestampColumn(row, 2),
                                       sqlite3_column_int(row, 3) != 0, std::nullopt});
        return true;
    };
    runQuery(m_dbAccess, messagesStatement, bind, readRow);
    co_return found;
}

QCoro::Task<QList<MessageWithURL>> iMessageReader::urls(QString handle, qint64 limit)
{
    QList<MessageWithURL> links;
    const auto bind = [&handle, limit](sqlite3_stmt *statement) {
        bindHandle(statement, handle);
        // Clamping before doubling keeps the product within 64 bits, and boundLimit clamps it
        // again: 10 asks for 20 rows, INT_MAX for 4,294,967,294, cut to 2,147,483,647.
        sqlite3_bind_int(statement, 3, boundLimit(std::clamp<qint64>(limit, INT_MIN, INT_MAX) * 2));
    };
    // The count is checked before each message, never inside one: all links of the last message read are kept.
    const RowReader readRow = [this, &links, limit](sqlite3_stmt *row) {
        // With limit 10 and 9 links so far, a message with 3 links is still read and 12 are
        // returned. A negative limit stops at the first row and so ends in noURLsFound, while
        // recentURLs takes it as no limit.
        if (links.size() >= limit)
            return false;
        links.append(linkRecords(row));
        return true;
    };
    runQuery(m_dbAccess, urlsStatement, bind, readRow);
    if (links.isEmpty())
        throw MessageError(MessageError::Kind::noURLsFound);
    co_return links;
}

QCoro::Task<QList<MessageContact>> iMessageReader::recentContacts(qint64 limit)
{
    QList<MessageContact> contacts;
    const auto bind = [limit](sqlite3_stmt *statement) { sqlite3_bind_int(statement, 1, boundLimit(limit)); };
    const RowReader readRow = [&contacts](sqlite3_stmt *row) {
        const std::optional<QString> id = textColumn(row, 0);
        // Rows with a NULL id are skipped after the SQL limit has counted them, so fewer than
        // limit contacts can come back. A NULL service becomes "iMessage".
        if (id)
            contacts.append(MessageContact{*id, std::nullopt, textColumn(row, 1).value_or(QStringLiteral("iMessage"))});
        return true;
    };
    runQuery(m_dbAccess, recentContactsStatement, bind, readRow);
    co_return contacts;
}
