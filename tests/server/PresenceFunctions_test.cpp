/*
 * Checks the presence functions of the backend: who is listed as present in a shared document,
 * with which caret, selection and typing state, and for how long. Updates, heartbeats and
 * departures go in as mutations by a named user, and the result is read back through the query as
 * some other user sees it. Time comes from the fixture's clock, which the tests move by hand, so
 * expiry and the order of arrival are exact and need no waiting. The helpers work on the one
 * document that SetUp makes, so it has to run first.
 */
#include "SharingFixture.h"

#include "server/modules/Presence.h"

#include <QRegularExpression>

namespace {
const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString carol = QStringLiteral("carol");
} // namespace

/// A document of alice's shared with bob (write) and carol (read).
class PresenceTest : public SharingTest
{
protected:
    // Alice owns the document, so with bob and carol there are three people who may read it, at
    // three levels of access.
    void SetUp() override
    {
        SharingTest::SetUp();
        doc = addDocument(alice);
        share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("write"));
        share(doc, carol, QStringLiteral("carol@example.com"), QStringLiteral("read"));
    }

    // The arguments are a copy, to which the document's id is added; a call without fields just
    // marks the user as present.
    void update(const QString &user, QJsonObject args = {})
    {
        args.insert(QStringLiteral("documentId"), doc);
        mutate(user, QStringLiteral("presence:updatePresence"), args);
    }

    QJsonArray presenceSeenBy(const QString &user)
    {
        return query(user, QStringLiteral("presence:getPresence"), onDocument(doc)).toArray();
    }

    // Keeps the order of the query's answer, so tests can check the order of arrival as well as
    // who is there.
    QStringList idsSeenBy(const QString &user)
    {
        QStringList ids;
        for (const QJsonValue &entry : presenceSeenBy(user))
            ids.append(entry[QStringLiteral("userId")].toString());
        return ids;
    }

    QString doc;
};

TEST_F(PresenceTest, ListsOthersPresentWithNameAndStableColour)
{
    update(bob, {{QStringLiteral("cursorPosition"), 42.0}, {QStringLiteral("isTyping"), false}});
    // One tick between the updates gives each arrival a time of its own, which makes the order
    // expected below certain.
    clock.advance(1);
    update(carol);
    clock.advance(1);
    update(alice);

    const QJsonArray seen = presenceSeenBy(alice);
    // Three people are present but alice sees two: the one who asks is left out of the list.
    ASSERT_EQ(seen.size(), 2);
    QJsonObject bobEntry = seen[0].toObject();
    // The colour is taken out and checked by its pattern, so the remaining fields can be compared
    // as a whole and an unexpected extra one would show.
    const QString color = bobEntry.take(QStringLiteral("color")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$")).match(color).hasMatch()) << color.toStdString();
    EXPECT_EQ(bobEntry, (QJsonObject{{QStringLiteral("userId"), bob},
                                     {QStringLiteral("displayName"), QStringLiteral("Bob")},
                                     {QStringLiteral("cursorPosition"), 42},
                                     {QStringLiteral("isTyping"), false}}));
    // Carol sent no caret and no typing state, so her entry has neither key. Her colour is copied
    // from the entry itself, which leaves the other fields to be compared.
    EXPECT_EQ(seen[1].toObject(), (QJsonObject{{QStringLiteral("userId"), carol},
                                               {QStringLiteral("displayName"), QStringLiteral("carol@example.com")},
                                               {QStringLiteral("color"), seen[1][QStringLiteral("color")]}}));
    EXPECT_EQ(presenceSeenBy(carol)[0][QStringLiteral("color")], color); // bob, as carol sees him
    EXPECT_EQ(idsSeenBy(bob), (QStringList{carol, alice})); // in the order they came
}

TEST_F(PresenceTest, CaretAndSelectionReplaceEachOtherWhileOtherFieldsStay)
{
    // Drops the fields that identify bob, leaving just what his updates have set.
    const auto bobEntry = [&] {
        QJsonObject entry = presenceSeenBy(alice)[0].toObject();
        entry.remove(QStringLiteral("userId"));
        entry.remove(QStringLiteral("displayName"));
        entry.remove(QStringLiteral("color"));
        return entry;
    };
    update(bob, {{QStringLiteral("isTyping"), true}});
    update(bob, {{QStringLiteral("cursorPosition"), 7.0}});
    // The typing state from the first update is still there, though the second one named only the
    // caret.
    EXPECT_EQ(bobEntry(), (QJsonObject{{QStringLiteral("cursorPosition"), 7}, {QStringLiteral("isTyping"), true}}));

    update(bob, {{QStringLiteral("selectionStart"), 5.0}, {QStringLiteral("selectionEnd"), 12.0}});
    // A heartbeat carries nothing but the document, and must leave the selection and typing state
    // as they were.
    mutate(bob, QStringLiteral("presence:heartbeat"), onDocument(doc));
    EXPECT_EQ(bobEntry(), (QJsonObject{{QStringLiteral("selectionStart"), 5},
                                       {QStringLiteral("selectionEnd"), 12},
                                       {QStringLiteral("isTyping"), true}}));

    update(bob, {{QStringLiteral("isTyping"), false}});
    EXPECT_EQ(bobEntry()[QStringLiteral("isTyping")], false);
}

TEST_F(PresenceTest, RefusesPositionsThatAreNotWholeNonNegativeNumbers)
{
    // One value is negative, one has a fraction, and 1e300 is whole and positive but far beyond a
    // 64-bit integer, so a check for sign and fraction alone would let it through.
    for (double position : {-1.0, 1.5, 1e300}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(mutationError(bob, QStringLiteral("presence:updatePresence"),
                                {{QStringLiteral("documentId"), doc}, {QStringLiteral("cursorPosition"), position}}),
                  QStringLiteral("cursorPosition must be a whole number that is not negative."));
    }
    // A refused update must not leave bob listed as present without a caret.
    EXPECT_EQ(presenceSeenBy(alice), QJsonArray());
}

// With a lifetime of L, bob's update at 0 still counts at L - 1, where a heartbeat renews it. At
// 2L - 2 the entry is again L - 1 old and is listed; one tick later its age is exactly L and it is
// gone.
TEST_F(PresenceTest, EntryExpiresWithoutUpdatesAndHeartbeatsRenewIt)
{
    const qint64 lifetime = presenceLifetime.count();
    update(bob);
    clock.advance(lifetime - 1);
    EXPECT_EQ(idsSeenBy(alice), QStringList{bob});
    mutate(bob, QStringLiteral("presence:heartbeat"), onDocument(doc));
    clock.advance(lifetime - 1);
    EXPECT_EQ(idsSeenBy(alice), QStringList{bob});
    clock.advance(1);
    EXPECT_EQ(idsSeenBy(alice), QStringList());

    // A heartbeat after expiry makes a fresh entry without the old caret.
    update(carol, {{QStringLiteral("cursorPosition"), 3.0}});
    // Exactly one lifetime is enough, as the limit itself counts as expired.
    clock.advance(lifetime);
    mutate(carol, QStringLiteral("presence:heartbeat"), onDocument(doc));
    EXPECT_EQ(presenceSeenBy(alice)[0].toObject().contains(QStringLiteral("cursorPosition")), false);
}

TEST_F(PresenceTest, SubscriberSeesArrivalsAndDepartures)
{
    const auto followed = subscribe(alice, QStringLiteral("presence:getPresence"), onDocument(doc));
    // The first value is the empty list from before bob's arrival. Waiting for each value before
    // the next mutation keeps two changes from reaching the subscriber as one.
    ASSERT_TRUE(waitUntil([&] { return followed->values.size() == 1; }));
    EXPECT_EQ(followed->values.last(), QJsonArray());

    update(bob, {{QStringLiteral("isTyping"), true}});
    ASSERT_TRUE(waitUntil([&] { return followed->values.size() == 2; }));
    EXPECT_EQ(followed->values.last()[0][QStringLiteral("userId")], bob);

    mutate(bob, QStringLiteral("presence:leaveDocument"), onDocument(doc));
    ASSERT_TRUE(waitUntil([&] { return followed->values.size() == 3; }));
    EXPECT_EQ(followed->values.last(), QJsonArray());
}

TEST_F(PresenceTest, OnlyPeopleWhoMayReadTakePartOrSeeIt)
{
    const QString dave = QStringLiteral("dave");
    addUser(dave, QStringLiteral("dave@example.com"), QStringLiteral("Dave"));
    invite(alice, doc, QStringLiteral("dave@example.com"), QStringLiteral("read"));
    update(bob);

    // Dave has an invitation but no access yet, and the stranger was never added as a user; both
    // must get the same answer, which does not tell whether the document exists.
    for (const QString &outsider : {dave, QStringLiteral("stranger")}) {
        SCOPED_TRACE(outsider.toStdString());
        EXPECT_EQ(mutationError(outsider, QStringLiteral("presence:updatePresence"), onDocument(doc)),
                  QStringLiteral("The document was not found or you may not open it."));
        EXPECT_EQ(mutationError(outsider, QStringLiteral("presence:heartbeat"), onDocument(doc)),
                  QStringLiteral("The document was not found or you may not open it."));
        // The query gives outsiders an empty list where the mutations give an error, even though
        // bob is present at this moment.
        EXPECT_EQ(presenceSeenBy(outsider), QJsonArray());
    }

    // Someone removed from the document vanishes from the list at once.
    mutate(alice, QStringLiteral("sharing:removeCollaborator"),
           {{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), bob}});
    // The clock has not moved since bob's update, so his entry cannot have expired; it is hidden
    // because he lost access.
    EXPECT_EQ(idsSeenBy(alice), QStringList());
}
