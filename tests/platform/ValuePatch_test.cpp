#include "platform/backend/ValuePatch.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {
QJsonObject record(const QString &id, const QString &title)
{
    return {{QStringLiteral("_id"), id}, {QStringLiteral("title"), title}};
}
} // namespace

TEST(ValuePatch, CarriesOnlyNewAndChangedRecordsAndRebuildsTheList)
{
    const QJsonArray before{record("a", "A"), record("b", "B"), record("c", "C")};
    const QJsonArray after{record("d", "D"), record("b", "B2"), record("a", "A")};
    const std::optional<QJsonObject> patch = ValuePatch::make(before, after);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->value("order").toArray(), (QJsonArray{"d", "b", "a"}));
    EXPECT_EQ(patch->value("changed").toArray(), (QJsonArray{record("d", "D"), record("b", "B2")}));
    EXPECT_EQ(ValuePatch::apply(before, *patch), QJsonValue(after));
}

TEST(ValuePatch, OnlyListsOfRecordsWithUniqueIdsArePatched)
{
    const QJsonArray records{record("a", "A")};
    const struct
    {
        const char *name;
        QJsonValue value;
    } others[] = {{"null", QJsonValue()},
                  {"object", record("a", "A")},
                  {"list of numbers", QJsonArray{1, 2}},
                  {"record without id", QJsonArray{QJsonObject{{"title", "x"}}}},
                  {"duplicate ids", QJsonArray{record("a", "A"), record("a", "B")}}};
    for (const auto &other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_FALSE(ValuePatch::make(records, other.value));
        EXPECT_FALSE(ValuePatch::make(other.value, records));
    }
}

TEST(ValuePatch, APatchThatDoesNotFitIsRefused)
{
    const QJsonArray before{record("a", "A")};
    const QJsonObject unknownId{{"order", QJsonArray{"zz"}}, {"changed", QJsonArray{}}};
    const QJsonObject malformed{{"order", "a"}, {"changed", QJsonArray{}}};
    EXPECT_FALSE(ValuePatch::apply(before, unknownId));
    EXPECT_FALSE(ValuePatch::apply(before, malformed));
    EXPECT_FALSE(ValuePatch::apply(QJsonValue(), QJsonObject{{"order", QJsonArray{}}, {"changed", QJsonArray{}}}));
}
