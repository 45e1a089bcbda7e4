/*
 * Creates the two tables in an SQLite file and offers typed inserts, so that a test can lay down
 * the rows a reader will query. An insert passes through prepare, bind and finish and returns the
 * new ROWID, which a test hands on to tie a message to its handle. SQLite errors are recorded as
 * test failures and not thrown.
 */
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

/// A chat database with the "message" and "handle" tables, as the Messages reader reads them, for tests to fill.
class ChatDatabase
{
public:
    static constexpr qint64 secondNanos = 1'000'000'000;

    // The file is created if it does not exist. It must not hold these tables yet, or CREATE TABLE
    // fails.
    explicit ChatDatabase(const QString &file)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &m_db), SQLITE_OK);
        exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT, service TEXT);"
             "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, date INTEGER, "
             "is_from_me INTEGER, handle_id INTEGER);");
    }
    ~ChatDatabase() { sqlite3_close(m_db); }
    // The object owns its connection; a copy would close the same one twice.
    ChatDatabase(const ChatDatabase &) = delete;
    ChatDatabase &operator=(const ChatDatabase &) = delete;

    // Runs one or more statements separated by semicolons and prints them when they fail.
    void exec(const char *sql) { EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    /// A handle row; a NULL service when service is none.
    qint64 addHandle(const QString &id, const std::optional<QString> &service = QStringLiteral("iMessage"))
    {
        sqlite3_stmt *insert = prepare("INSERT INTO handle (id, service) VALUES (?, ?)");
        bind(insert, 1, id);
        bind(insert, 2, service);
        return finish(insert);
    }

    /// A message row; a NULL text or handle when none is given. date counts nanoseconds from 2001.
    qint64 addMessage(const std::optional<QString> &text, qint64 date, bool fromMe, std::optional<qint64> handle)
    {
        sqlite3_stmt *insert = prepare("INSERT INTO message (text, date, is_from_me, handle_id) VALUES (?, ?, ?, ?)");
        bind(insert, 1, text);
        sqlite3_bind_int64(insert, 2, date);
        sqlite3_bind_int(insert, 3, fromMe ? 1 : 0);
        // A parameter left unbound is NULL in SQLite, which is how an absent handle gets stored.
        if (handle)
            sqlite3_bind_int64(insert, 4, *handle);
        return finish(insert);
    }

private:
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK);
        return statement;
    }

    // Runs and releases the statement; the caller must not use it afterwards. The row id belongs
    // to the connection's latest insert, so it is read before another can follow.
    qint64 finish(sqlite3_stmt *statement)
    {
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        return sqlite3_last_insert_rowid(m_db);
    }

    // Parameters are counted from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs
    // to do because the UTF-8 temporary is gone when the call ends.
    static void bind(sqlite3_stmt *statement, int index, const std::optional<QString> &text)
    {
        if (text)
            sqlite3_bind_text(statement, index, text->toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }

    sqlite3 *m_db = nullptr;
};
