/*
 * Checks that the JSON text Rows::json writes for a database row parses to the same record as the
 * object Rows::object builds from it. The fixture opens a SQLite database with one table. Each
 * case stores a single row from SQL expressions, selects it with Rows::selectList and compares
 * both forms, and most cases also compare with a record spelled out by hand.
 */
#include "server/Migrations.h"
#include "server/ServerDatabase.h"
#include "server/modules/Rows.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// One list builds the SELECT and drives both readers, so its names must match the table made in
// SetUp.
const Rows::Columns columns = {
    {QStringLiteral("name"), Rows::ColumnType::text},
    {QStringLiteral("amount"), Rows::ColumnType::number},
    {QStringLiteral("flag"), Rows::ColumnType::boolean},
};

class RowsTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        db = std::make_unique<ServerDatabase>(QDir(dataDir()).filePath(QStringLiteral("rows.sqlite")), Migrations());
        db->exec(QStringLiteral("CREATE TABLE items (name TEXT, amount REAL, flag INTEGER)"));
    }

    void TearDown() override
    {
        // The database goes before the base class tears down, because its file lies in dataDir().
        db.reset();
        TempFoldersTest::TearDown();
    }

    std::unique_ptr<ServerDatabase> db;
};

TEST_F(RowsTest, TheJsonTextOfARowReadsAsTheRecordItsObjectIs)
{
    const struct
    {
        const char *name;
        // Expressions rather than bound values let SQLite make what a literal can't hold, such as
        // char(1) or the bytes 61 FF 62 typed as text.
        const char *values; // SQL of the row's name, amount and flag
        const char *record; // the record as JSON; null: only as the object
    } cases[] = {
        {"plain text and numbers", "'Plain', 2, 1", R"({"name":"Plain","amount":2,"flag":true})"},
        {"quotes, backslashes and control characters",
         "'a\"b\\c' || char(10) || char(9) || char(13) || char(1), NULL, NULL", R"({"name":"a\"b\\c\n\t\r\u0001"})"},
        {"a long text with an escape far into it", "hex(zeroblob(150)) || '\"' || 'tail', NULL, NULL", nullptr},
        {"text beyond ASCII", "'caf' || char(233) || ' ' || char(127807), NULL, NULL", R"({"name":"café 🌿"})"},
        {"bytes that are not UTF-8", "CAST(X'61FF62' AS TEXT), NULL, NULL", R"({"name":"a\ufffdb"})"},
        {"an empty text and a false flag", "'', NULL, 0", R"({"name":"","flag":false})"},
        {"a fraction", "NULL, 1.5, NULL", R"({"amount":1.5})"},
        {"a time in milliseconds", "NULL, 1700000000123, NULL", R"({"amount":1700000000123})"},
        {"a whole number past 2^53", "NULL, 1e18, NULL", R"({"amount":1e+18})"},
        {"a number past the integers", "NULL, -1e300, NULL", R"({"amount":-1e+300})"},
        {"nothing at all", "NULL, NULL, NULL", "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves one row in the table, so the single next() below reads this case's row.
        db->exec(QStringLiteral("DELETE FROM items"));
        db->exec(QStringLiteral("INSERT INTO items (name, amount, flag) VALUES (%1)").arg(QString::fromUtf8(c.values)));
        QSqlQuery query = db->exec(QStringLiteral("SELECT %1 FROM items").arg(Rows::selectList(columns)));
        ASSERT_TRUE(query.next());
        const QByteArray json = Rows::json(query, columns);
        QJsonParseError error;
        const QJsonObject parsed = QJsonDocument::fromJson(json, &error).object();
        // A failed parse yields an empty object, which would pass as equal for the all-NULL row.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.constData();
        // The client reads what it would read of the record made as an object and written by Qt.
        const QByteArray written = QJsonDocument(Rows::object(query, columns)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(parsed, QJsonDocument::fromJson(written).object()) << json.constData() << " " << written.constData();
        // Catches both forms being wrong alike. The long text, 300 zeros from hex(zeroblob(150)),
        // a quote and "tail", relies on the comparison above alone.
        if (c.record) {
            EXPECT_EQ(parsed, QJsonDocument::fromJson(c.record).object()) << json.constData();
        }
    }
}

} // namespace
