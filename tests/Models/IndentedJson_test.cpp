/*
 * Checks IndentedJson::write against QJsonDocument: a table of objects goes through both writers,
 * and the two texts must be equal once the slashes in Qt's text are escaped. Rows are built from
 * literals or from JSON text, so numbers also arrive by way of Qt's own parser. Objects holding a
 * number that is not finite stand apart from the table, because for them the writer must give no
 * text at all.
 */
#include "Models/IndentedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

/// What QJsonDocument writes for the object, with every "/" then written as "\/".
QByteArray qtText(const QJsonObject &object)
{
    // Replacing over the whole document is enough, since a slash in JSON output can only stand
    // inside a key or a string value: "c//d" becomes "c\/\/d".
    return QJsonDocument(object).toJson(QJsonDocument::Indented).replace("/", "\\/");
}

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

struct WriteCase
{
    const char *name;
    QJsonObject object;
};

void PrintTo(const WriteCase &row, std::ostream *out)
{
    *out << row.name;
}

class IndentedJsonText : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(IndentedJsonText, IsWhatQJsonDocumentWritesWithSlashesEscaped)
{
    const auto text = IndentedJson::write(GetParam().object);
    // An ASSERT, because the comparison dereferences the result.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, qtText(GetParam().object));
}

// The loop starts at U+0000, which QString keeps because it stores its length. DEL follows the
// control characters as a value JSON does not require to be escaped.
const QString controls = [] {
    QString text;
    for (char16_t unit = 0; unit < 0x20; ++unit)
        text.append(QChar(unit));
    return text + QStringLiteral("\x7f\"\\/ end");
}();

// Tests are named by index because the row names hold spaces and punctuation, which GoogleTest
// does not accept in test names; a failure still shows the row's name through PrintTo. In
// "twoHighs" the first surrogate is alone while the second pairs with the low one after it.
INSTANTIATE_TEST_SUITE_P(
    Table, IndentedJsonText,
    ::testing::Values(
        WriteCase{"empty", QJsonObject()},
        WriteCase{"empty containers nested",
                  QJsonObject{{"a", QJsonArray()}, {"b", QJsonObject()}, {"c", QJsonArray{QJsonArray(), QJsonObject()}}}},
        WriteCase{"keys inserted out of order", QJsonObject{{"zeta", 1}, {"Alpha", 2}, {"alpha", 3}, {"_", 4}}},
        WriteCase{"control characters, quote, backslash, slash", QJsonObject{{"s", controls}}},
        WriteCase{"slash in a key", QJsonObject{{"a/b", "c//d"}}},
        WriteCase{"two- three- and four-byte UTF-8",
                  QJsonObject{{QStringLiteral("clé"), QStringLiteral("é中\U0001F600")}}},
        WriteCase{"lone surrogates", QJsonObject{{"high", QString(QChar(0xd83d)) + u'x'},
                                                 {"highAtEnd", QString(QChar(0xd83d))},
                                                 {"low", QString(QChar(0xde00)) + u'y'},
                                                 {"twoHighs", QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00)}}},
        WriteCase{"integers", QJsonObject{{"zero", 0}, {"negative", -42},
                                          {"max", std::numeric_limits<qint64>::max()},
                                          {"min", std::numeric_limits<qint64>::min()}}},
        WriteCase{"doubles", QJsonObject{{"whole", 400.0}, {"half", 2.5}, {"tenth", 0.1}, {"tiny", 1e-7},
                                         {"huge", 1e20}, {"negativeZero", -0.0}, {"third", 1.0 / 3},
                                         {"max", std::numeric_limits<double>::max()}}},
        WriteCase{"parsed numbers", parsed(R"({"int": 7, "big": 12345678901234567890, "exp": 1E3, "neg": -0})")},
        WriteCase{"booleans and null", QJsonObject{{"t", true}, {"f", false}, {"n", QJsonValue()}}},
        WriteCase{"deep nesting", parsed(R"({"a": [{"b": [[1, {"c": "x/y"}], []]}, "s"], "d": {"e": {"f": null}}})")}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(IndentedJson, ANumberThatIsNotFiniteAnywhereGivesNoText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(IndentedJson::write(QJsonObject{{"n", nan}}));
    // The bad value sits two containers down here, and after a valid member in the last check, so
    // neither depth nor earlier good output may let part of a text through.
    EXPECT_FALSE(IndentedJson::write(QJsonObject{{"a", QJsonArray{1, QJsonObject{{"i", -infinity}}}}}));
    EXPECT_FALSE(IndentedJson::write(QJsonObject{{"a", "x"}, {"z", QJsonArray{infinity}}}));
}

} // namespace
