/*
 * Checks patches that turn one list of records into another without carrying the records that
 * stayed the same. make() compares two lists and gives the changed records and, where needed, the
 * order of the ids; apply() rebuilds the new list from the old one and the patch. Records are
 * matched by "_id", so each needs one of its own, and a list or patch that does not fit gives no
 * value instead of a partial result. Parts are records held apart, which are joined to a whole
 * list or to a patch's changed records.
 */
#include "platform/backend/ValuePatch.h"

#include <QJsonArray>

#include <optional>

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
    // Here a is unchanged and only named in the order, b and d are carried in full, and c is
    // dropped because the order leaves it out.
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
        // Tried on both sides, since either the old or the new value may be unfit for a patch.
        EXPECT_FALSE(ValuePatch::make(records, other.value));
        EXPECT_FALSE(ValuePatch::make(other.value, records));
    }
}

TEST(ValuePatch, APatchThatDoesNotFitIsRefused)
{
    const QJsonArray before{record("a", "A")};
    // The order names an id that neither the old list nor the changed records hold, so there is no
    // record to put there.
    const QJsonObject unknownId{{"order", QJsonArray{"zz"}}, {"changed", QJsonArray{}}};
    const QJsonObject malformed{{"order", "a"}, {"changed", QJsonArray{}}};
    EXPECT_FALSE(ValuePatch::apply(before, unknownId));
    EXPECT_FALSE(ValuePatch::apply(before, malformed));
    // Even an empty patch needs a list to start from; null does not count as an empty list.
    EXPECT_FALSE(ValuePatch::apply(QJsonValue(), QJsonObject{{"order", QJsonArray{}}, {"changed", QJsonArray{}}}));
}

TEST(ValuePatch, AnOrderOnlyWhenTheIdsMoveCameOrWent)
{
    const QJsonArray before{record("a", "A"), record("b", "B"), record("c", "C")};
    const struct
    {
        const char *name;
        QJsonArray after;
        // No value means the patch must lack the "order" key altogether, which tells apply() to
        // keep the ids and their places.
        std::optional<QJsonArray> order;
        QJsonArray changed;
    } cases[] = {
        {"nothing changed", before, std::nullopt, {}},
        {"a record changed in place", {record("a", "A"), record("b", "B2"), record("c", "C")}, std::nullopt,
         {record("b", "B2")}},
        {"a record moved", {record("c", "C"), record("a", "A"), record("b", "B")}, QJsonArray{"c", "a", "b"}, {}},
        {"a record went", {record("a", "A"), record("c", "C")}, QJsonArray{"a", "c"}, {}},
        {"a record came last", {record("a", "A"), record("b", "B"), record("c", "C"), record("d", "D")},
         QJsonArray{"a", "b", "c", "d"}, {record("d", "D")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QJsonObject> patch = ValuePatch::make(before, c.after);
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->contains("order"), c.order.has_value());
        if (c.order) {
            EXPECT_EQ(patch->value("order").toArray(), *c.order);
        }
        EXPECT_EQ(patch->value("changed").toArray(), c.changed);
        // Whatever the patch leaves out, applying it has to give the full new list.
        EXPECT_EQ(ValuePatch::apply(before, *patch), QJsonValue(c.after));
    }
}

TEST(ValuePatch, APatchWithoutAnOrderReplacesRecordsOfTheListOnly)
{
    const QJsonArray before{record("a", "A"), record("b", "B")};
    const struct
    {
        const char *name;
        QJsonArray changed;
        // No value means apply() must refuse the patch.
        std::optional<QJsonValue> after;
    } cases[] = {
        {"a record of the list", {record("b", "B2")}, QJsonArray{record("a", "A"), record("b", "B2")}},
        {"every record", {record("b", "B2"), record("a", "A2")}, QJsonArray{record("a", "A2"), record("b", "B2")}},
        {"a record the list lacks", {record("z", "Z")}, std::nullopt},
        {"one record twice", {record("a", "A2"), record("a", "A3")}, std::nullopt},
        {"a record without an id", {QJsonObject{{"title", "x"}}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without an order, places come from the old list: changes given as b, a still give a, b.
        // An id the list lacks has no place and is refused.
        EXPECT_EQ(ValuePatch::apply(before, QJsonObject{{"changed", c.changed}}), c.after);
    }
    EXPECT_FALSE(ValuePatch::apply(QJsonValue(), QJsonObject{{"changed", QJsonArray{}}}));
}

TEST(ValuePatch, PartsComeFirstInTheListOrAmongTheChangedRecords)
{
    const QJsonArray parts{record("a", "A"), record("b", "B")};
    EXPECT_EQ(ValuePatch::withParts(parts, QJsonArray{record("c", "C")}),
              QJsonValue(QJsonArray{record("a", "A"), record("b", "B"), record("c", "C")}));
    // With no parts the value passes through as it is, even a number; with parts it has to be a
    // list.
    EXPECT_EQ(ValuePatch::withParts({}, QJsonValue(5)), QJsonValue(5));
    EXPECT_FALSE(ValuePatch::withParts(parts, QJsonValue(5)));

    // The order does not name b, yet b is still put among the changed records below: parts are
    // added without a look at the order.
    const QJsonObject patch{{"order", QJsonArray{"c", "a"}}, {"changed", QJsonArray{record("c", "C")}}};
    const std::optional<QJsonObject> whole = ValuePatch::patchWithParts(parts, patch);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->value("order"), patch.value("order"));
    EXPECT_EQ(whole->value("changed").toArray(), (QJsonArray{record("a", "A"), record("b", "B"), record("c", "C")}));
    // A patch without a "changed" list offers nowhere to put the parts.
    EXPECT_FALSE(ValuePatch::patchWithParts(parts, QJsonObject{{"order", QJsonArray{}}}));
}
