/*
 * Checks how a changing list of records reaches a subscriber. The first suite compares two lists
 * of ids with revisions and expects the changed rows and whether the order differs. The second
 * feeds such a list, or the changes between two, to a ListDelivery and calls it until it is
 * complete; the updates before the last are parts, and the last is a value for a whole list or a
 * patch for changes. Rows and records are held apart in the fixture, so a test can change a record
 * after its row was listed.
 */
#include "server/ListDelivery.h"
#include "server/RecordList.h"

#include "ModuleFunctionsFixture.h"
#include "platform/backend/ValuePatch.h"

#include <gtest/gtest.h>

namespace {

RowRevisions rowsOf(std::initializer_list<std::pair<const char *, qint64>> rows)
{
    RowRevisions list;
    for (const auto &[id, revision] : rows)
        list.append({QString::fromLatin1(id), revision});
    return list;
}

// A row counts as changed if its id is new or its revision differs, and the order counts as
// changed if the sequence of ids does. A deleted row therefore shows only in the order: from a, b,
// c to a, c nothing is listed as changed.
TEST(RowChanges, AreFoundByIdsAndRevisions)
{
    const RowRevisions abc = rowsOf({{"a", 3}, {"b", 1}, {"c", 7}});
    const struct
    {
        const char *name;
        RowRevisions before;
        RowRevisions after;
        bool orderChanged;
        // Follows the order of the rows after the change, as in "n" before "a".
        QStringList changed;
    } cases[] = {
        {"the same revisions again", abc, abc, false, {}},
        {"a row edited in place", abc, rowsOf({{"a", 3}, {"b", 2}, {"c", 7}}), false, {"b"}},
        {"a row changed twice between deliveries", abc, rowsOf({{"a", 3}, {"b", 1}, {"c", 9}}), false, {"c"}},
        {"a row inserted", abc, rowsOf({{"n", 0}, {"a", 3}, {"b", 1}, {"c", 7}}), true, {"n"}},
        {"a row deleted", abc, rowsOf({{"a", 3}, {"c", 7}}), true, {}},
        {"a row moved without a change", abc, rowsOf({{"c", 7}, {"a", 3}, {"b", 1}}), true, {}},
        {"an edited row moved to the top", abc, rowsOf({{"b", 2}, {"a", 3}, {"c", 7}}), true, {"b"}},
        {"another row in a place, with the same revision", abc, rowsOf({{"a", 3}, {"x", 1}, {"c", 7}}), true, {"x"}},
        {"one inserted, one edited, one deleted", abc, rowsOf({{"n", 0}, {"a", 4}, {"c", 7}}), true, {"n", "a"}},
        {"from no rows", {}, abc, true, {"a", "b", "c"}},
        {"to no rows", abc, {}, true, {}},
        {"no rows either time", {}, {}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RowChanges changes = changesBetween(c.before, c.after);
        EXPECT_EQ(changes.orderChanged, c.orderChanged);
        EXPECT_EQ(changes.changed, c.changed);
        // Two lists with the same ids and revisions are the one case with nothing to send.
        EXPECT_EQ(changes.isEmpty(), !c.orderChanged && c.changed.isEmpty());
    }
}

/// A list query over records kept in memory, which a test changes while a delivery is under way.
class ListDeliveryTest : public ModuleFunctionsTest
{
protected:
    // Changes the stored record but not rows, so the two can disagree as they do when a record is
    // edited after its list was made.
    void put(const QString &id, qint64 revision, const QString &text)
    {
        const QJsonObject record{{QStringLiteral("_id"), id}, {QStringLiteral("text"), text}};
        stored.insert(id, {revision, QJsonDocument(record).toJson(QJsonDocument::Compact)});
    }

    RecordListQuery query()
    {
        // Lists the rows with their revisions; the records are fetched separately by id through
        // the second function.
        return {[this](CallContext &, const QJsonObject &) { return rows; },
                [this](CallContext &, const QStringList &ids) {
                    // Notes the ids of each read, including those no longer stored, so tests can
                    // check when and in what groups records are fetched.
                    reads.append(ids);
                    QHash<QString, RevisedRecord> found;
                    for (const QString &id : ids) {
                        // A record deleted in the meantime is left out of the answer and is no
                        // error.
                        if (stored.contains(id))
                            found.insert(id, stored.value(id));
                    }
                    return found;
                }};
    }

    /// Takes the delivery's updates until it is complete, changing the stored records before the part with
    /// the given number is read (0: before the first).
    QList<SubscriptionUpdate> deliver(ListDelivery &delivery, qint64 partBytes,
                                      const std::function<void(int)> &beforePart = {})
    {
        const Identity caller{QStringLiteral("user_a")};
        CallContext context{caller, core->database(), *core};
        QList<SubscriptionUpdate> updates;
        // The bound of 100 ends the loop if a delivery never completes, so the test fails instead
        // of hanging.
        while (!delivery.isComplete() && updates.size() < 100) {
            if (beforePart)
                beforePart(int(updates.size()));
            updates.append(delivery.next(query(), context, partBytes));
        }
        return updates;
    }

    /// The records of the parts that come before the last update, followed by those of its list.
    static QJsonArray recordsOf(const QList<SubscriptionUpdate> &updates)
    {
        // An update without records counts as an empty list, as does a patch that changes only the
        // order.
        QJsonArray records;
        for (const SubscriptionUpdate &update : updates) {
            for (const QJsonValue &record : listOfRecords(update.records.value_or(QByteArray())))
                records.append(record);
        }
        return records;
    }

    QJsonObject recordOf(const QString &id) const { return QJsonDocument::fromJson(stored.value(id).json).object(); }

    static QStringList idsOf(const QJsonArray &records)
    {
        QStringList ids;
        for (const QJsonValue &record : records)
            ids.append(record[QStringLiteral("_id")].toString());
        return ids;
    }

    // What the query lists, kept in step with stored by the tests themselves.
    RowRevisions rows;
    QHash<QString, RevisedRecord> stored;
    QList<QStringList> reads;
};

// Each record takes 101 bytes as compact JSON: 80 of text and 21 around it. Three of them pass 250
// bytes, so two parts go ahead of the value; a single one passes 10 bytes, so six parts do.
TEST_F(ListDeliveryTest, AWholeListGoesInPartsOfAboutTheSizeAskedAndTheValueCompletesThem)
{
    for (const char *id : {"a", "b", "c", "d", "e", "f", "g"}) {
        put(id, 1, QString(80, QLatin1Char(id[0])));
        rows.append({id, 1});
    }
    const struct
    {
        const char *name;
        qint64 partBytes;
        // Counts the parts ahead of the completing update, which is why one more update is
        // expected than this.
        int parts;
    } cases[] = {
        {"whole", ListDelivery::wholeLists, 0},
        {"parts of about three records", 250, 2},
        {"parts smaller than a record", 10, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListDelivery delivery = ListDelivery::wholeList(rows);
        const QList<SubscriptionUpdate> updates = deliver(delivery, c.partBytes);
        ASSERT_EQ(updates.size(), c.parts + 1);
        for (int i = 0; i < c.parts; ++i) {
            EXPECT_EQ(updates[i].kind, SubscriptionUpdate::Kind::part);
            EXPECT_FALSE(listOfRecords(updates[i].records.value_or(QByteArray())).isEmpty());
        }
        EXPECT_EQ(updates.last().kind, SubscriptionUpdate::Kind::value);
        EXPECT_EQ(idsOf(recordsOf(updates)), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
        EXPECT_EQ(recordsOf(updates).at(3), QJsonValue(recordOf("d")));
        // Reports the rows as sent, which is the state the next comparison can start from.
        EXPECT_EQ(delivery.delivered(), rows);
    }
}

TEST_F(ListDeliveryTest, RowsAreReadWhenTheirPartIsDueAndGoAsTheyAreThen)
{
    for (const char *id : {"a", "b", "c", "d"}) {
        put(id, 1, QString(80, QLatin1Char(id[0])));
        rows.append({id, 1});
    }
    ListDelivery delivery = ListDelivery::wholeList(rows);
    // Ten bytes are less than one record, so each update reads one row. The callback gets 1 after
    // a has been sent and before b is read, when c and d are still to come.
    const QList<SubscriptionUpdate> updates = deliver(delivery, 10, [&](int part) {
        if (part == 1) {
            stored.remove("c"); // deleted after the rows were listed
            put("d", 4, "changed");
        }
    });
    // The rows were listed once at the start, so c is still asked for after its deletion; it is
    // just missing from the answer.
    EXPECT_EQ(reads, (QList<QStringList>{{"a"}, {"b"}, {"c"}, {"d"}}));
    const QJsonArray records = recordsOf(updates);
    EXPECT_EQ(idsOf(records), (QStringList{"a", "b", "d"}));
    EXPECT_EQ(records.last()[QStringLiteral("text")].toString(), "changed");
    // Row d was listed at revision 1 but read at 4. Recording the revision that was sent keeps a
    // later comparison from taking d for changed again, and c is not recorded at all.
    EXPECT_EQ(delivery.delivered(), rowsOf({{"a", 1}, {"b", 1}, {"d", 4}}));
}

// Records here are about 111 bytes, so a part of 1000 bytes holds around nine. With the size
// unknown at first, a read asks for no more than have been read so far: 1, then 1 (2 in all), 2 (4
// in all) and 4 (8 in all).
TEST_F(ListDeliveryTest, ReadsGrowWithTheRecordsReadSoFar)
{
    for (int i = 0; i < 40; ++i) {
        const QString id = QString::number(i);
        put(id, 1, QString(90, QLatin1Char('x')));
        rows.append({id, 1});
    }
    ListDelivery delivery = ListDelivery::wholeList(rows);
    deliver(delivery, 1000);
    QList<qsizetype> sizes;
    for (const QStringList &ids : std::as_const(reads))
        sizes.append(ids.size());
    // One record to learn their size, then no more at once than were read before, then about a part's worth.
    ASSERT_GE(sizes.size(), 4);
    EXPECT_EQ(sizes.mid(0, 4), (QList<qsizetype>{1, 1, 2, 4}));
    // Leaves a little room above the nine or ten records that a part of 1000 bytes needs.
    for (qsizetype size : std::as_const(sizes))
        EXPECT_LE(size, 11);
}

TEST_F(ListDeliveryTest, APatchNamesOnlyWhatChangedAndTheOrderWhenItChanged)
{
    const RowRevisions before = rowsOf({{"a", 1}, {"b", 1}, {"c", 1}});
    for (const RowRevision &row : before)
        put(row.id, 1, row.id);
    const struct
    {
        const char *name;
        RowRevisions after;
        QStringList gone; // deleted after the rows were listed, before the records are read
        // Unset when the ids keep their sequence, so an edit in place does not send the whole
        // order again.
        std::optional<QStringList> order;
        QStringList changed;
        // Differs from after just in the last case, where the edited row was gone before its
        // record could be read.
        RowRevisions delivered;
    } cases[] = {
        {"an edit in place",
         rowsOf({{"a", 1}, {"b", 2}, {"c", 1}}),
         {},
         std::nullopt,
         {"b"},
         rowsOf({{"a", 1}, {"b", 2}, {"c", 1}})},
        {"an edit that moves the row",
         rowsOf({{"c", 2}, {"a", 1}, {"b", 1}}),
         {},
         QStringList{"c", "a", "b"},
         {"c"},
         rowsOf({{"c", 2}, {"a", 1}, {"b", 1}})},
        {"a deletion", rowsOf({{"a", 1}, {"c", 1}}), {}, QStringList{"a", "c"}, {}, rowsOf({{"a", 1}, {"c", 1}})},
        {"an insertion",
         rowsOf({{"a", 1}, {"n", 0}, {"b", 1}, {"c", 1}}),
         {},
         QStringList{"a", "n", "b", "c"},
         {"n"},
         rowsOf({{"a", 1}, {"n", 0}, {"b", 1}, {"c", 1}})},
        {"an edited row gone before it was read",
         rowsOf({{"a", 2}, {"b", 1}, {"c", 1}}),
         {"a"},
         QStringList{"b", "c"},
         {},
         rowsOf({{"b", 1}, {"c", 1}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the records as the client first had them; it is put back within each round, so
        // the cases do not affect one another.
        const QHash<QString, RevisedRecord> kept = stored;
        for (const RowRevision &row : c.after) {
            // Gives new and edited rows a text made of id and revision, such as "b2", so old and
            // new records cannot be confused.
            if (!stored.contains(row.id) || stored.value(row.id).revision != row.revision)
                put(row.id, row.revision, row.id + QString::number(row.revision));
        }
        for (const QString &id : c.gone)
            stored.remove(id);
        // In the last case the comparison sees only an edit of a. The delivery finds a missing
        // when it reads it, and has to add the order b, c so that the client drops the row.
        ListDelivery delivery = ListDelivery::patch(c.after, changesBetween(before, c.after));
        const QList<SubscriptionUpdate> updates = deliver(delivery, ListDelivery::wholeLists);
        // Without a limit on the size there are no parts, and the patch alone carries the change.
        ASSERT_EQ(updates.size(), 1);
        ASSERT_EQ(updates[0].kind, SubscriptionUpdate::Kind::patch);
        const std::optional<QJsonArray> order = updates[0].order;
        EXPECT_EQ(order.has_value(), c.order.has_value());
        // Compared only when both are present, since a mismatch was reported above and reading an
        // empty optional is not allowed.
        if (c.order && order) {
            EXPECT_EQ(QJsonValue(*order).toVariant().toStringList(), *c.order);
        }
        const QJsonArray changed = recordsOf(updates);
        EXPECT_EQ(idsOf(changed), c.changed);
        EXPECT_EQ(delivery.delivered(), c.delivered);

        // The client's list rebuilt from the patch is the list as it is now.
        QJsonArray now;
        // Built before the records are put back, because it needs the edited texts, while
        // beforeList needs the old ones.
        for (const RowRevision &row : c.delivered)
            now.append(recordOf(row.id));
        stored = kept;
        QJsonArray beforeList;
        for (const RowRevision &row : before)
            beforeList.append(recordOf(row.id));
        // Applying the order and the changed records to the old list must give the new one, so a
        // patch that leaves something out is caught even if its fields look right.
        EXPECT_EQ(ValuePatch::apply(beforeList, ValuePatch::fromChanges(order, changed)), QJsonValue(now));
    }
}

// Rows a, b and d are edited and c is not. At 10 bytes a part holds one record, so a and b go as
// parts and d comes with the patch that completes the delivery.
TEST_F(ListDeliveryTest, ThePartsOfAPatchComeAheadOfItsChangedRecords)
{
    const RowRevisions before = rowsOf({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}});
    for (const RowRevision &row : before)
        put(row.id, 1, QString(80, QLatin1Char('x')));
    rows = rowsOf({{"a", 2}, {"b", 2}, {"c", 1}, {"d", 2}});
    for (const char *id : {"a", "b", "d"})
        put(id, 2, QString(80, QLatin1Char('y')));
    ListDelivery delivery = ListDelivery::patch(rows, changesBetween(before, rows));
    const QList<SubscriptionUpdate> updates = deliver(delivery, 10);
    ASSERT_EQ(updates.size(), 3);
    EXPECT_EQ(updates[0].kind, SubscriptionUpdate::Kind::part);
    EXPECT_EQ(updates[1].kind, SubscriptionUpdate::Kind::part);
    EXPECT_EQ(updates[2].kind, SubscriptionUpdate::Kind::patch);
    // The ids kept their sequence, so the patch names no order.
    EXPECT_FALSE(updates[2].order);
    EXPECT_EQ(idsOf(recordsOf(updates)), (QStringList{"a", "b", "d"}));
    // Includes c at revision 1: an unchanged row is not sent again but still belongs to what the
    // client has.
    EXPECT_EQ(delivery.delivered(), rows);
}

} // namespace
