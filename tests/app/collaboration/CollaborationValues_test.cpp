/*
 * Checks the records a document-sharing feature passes around: their equality, initials,
 * permission and status texts, and JSON forms. Small factories build one fully filled record of
 * each type, and the tests derive variants from fresh copies, so no case can affect another. Each
 * table pairs a case struct with a parameterized test, and the case's name becomes the test's
 * name. Cases on different record types share a table by hiding the type behind std::function. A
 * reading that must fail is expected to throw BackendClientError rather than to yield a partly
 * filled record.
 */
#include "app/backend/CollaborationValues.h"

#include "platform/backend/BackendClientError.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <functional>

namespace {
// QDateTime's equality compares instants, not their written form, so 12:00 UTC on this day equals
// 14:00 in Paris, which is on summer time in May. In the JSON texts below the same instant is
// 1714564800000, the milliseconds since 1970 in UTC, so changing this date means changing those
// numbers too.
const QDateTime noon = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// The same instant written in another zone.
const QDateTime noonInParis = noon.toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Paris")));

// Both optional fields, the owner and the permission, hold a value here, so a case can make either
// absent with reset() and get a record that really differs.
SharedDocumentInfo sharedInfo()
{
    // The values are matched by position: id, title, owner, permission, number of collaborators,
    // time of the last update. The texts share one type, so swapping two of them still compiles
    // and only shows up in the JSON cases.
    return {QStringLiteral("DOC-1"), QStringLiteral("Plan"), QStringLiteral("Ann"), DocumentPermission::write, 2, noon};
}

ShareInvitation invitation()
{
    return {QStringLiteral("DOC-1"), QStringLiteral("Plan"), QStringLiteral("Ann"), DocumentPermission::read, noon};
}

Collaborator collaborator()
{
    // The acceptance lies 60 seconds after the invitation, which gives 1714564860000 against
    // 1714564800000 in JSON. Since the two times differ, writing one under the other's key makes
    // the JSON comparison fail.
    return {QStringLiteral("c1"),      QStringLiteral("bo@example.com"), QStringLiteral("Bo"),
            DocumentPermission::write, CollaboratorStatus::accepted,     noon,
            noon.addSecs(60)};
}

CollaboratorPresence presence()
{
    // Cursor 4, selection start 1 and selection end 3 are all different, so mixing up two
    // positions changes the JSON. The typing flag is present but false, which is a different state
    // from being absent.
    return {QStringLiteral("u1"), QStringLiteral("Bo"), QStringLiteral("#FF0000"), 4, 1, 3, false};
}

/// Changes one copy of a record and compares it with the unchanged record.
template <typename Record>
std::function<bool()> afterChange(Record (*make)(), std::function<void(Record &)> change)
{
    // The returned function does the work only when the test calls it, and both records come from
    // separate calls of the factory. Callers have to name the record type explicitly, because it
    // cannot be deduced from a lambda that must first convert to std::function.
    return [make, change] {
        Record changed = make();
        change(changed);
        return changed == make();
    };
}

// One row of the equality table. The comparison is stored as a function without a record type, so
// rows for four different records fit in one table.
struct EqualityCase
{
    const char *name;
    std::function<bool()> compare;
    // The expected outcome of the comparison, so the table can hold pairs that must be equal as
    // well as pairs that must differ.
    bool equal;
    // GoogleTest finds this function by argument lookup and prints the case's name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const EqualityCase &c, std::ostream *out) { *out << c.name; }
};

class RecordEquality : public ::testing::TestWithParam<EqualityCase>
{
};

TEST_P(RecordEquality, ComparesEveryField)
{
    // Comparing with the expected flag also catches an equality that is too loose: a row expecting
    // false fails if the operator ignores the changed field.
    EXPECT_EQ(GetParam().compare(), GetParam().equal);
}

// The prefix is empty, so a test is called ComparesEveryField/sharedInfoCount, for instance. The
// last argument takes the name from the row, so names must be unique within a table and consist of
// letters, digits and underscores. The rows show that equality is exact: one millisecond, 'DOC-1'
// against 'doc-1' or '#FF0000' against '#ff0000' is enough to differ, while another time zone for
// the same instant is not.
INSTANTIATE_TEST_SUITE_P(
    , RecordEquality,
    ::testing::Values(
        EqualityCase{"sharedInfoSameInstantInAnotherZone",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.updatedAt = noonInParis; }), true},
        EqualityCase{"sharedInfoOneMillisecondLater",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.updatedAt = noon.addMSecs(1); }),
                     false},
        EqualityCase{"sharedInfoOwnerAbsentAgainstPresent",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.ownerName.reset(); }), false},
        EqualityCase{"sharedInfoOwnerEmptyAgainstAbsent",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.ownerName = QString(); }), false},
        EqualityCase{"sharedInfoPermissionAbsent",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.permission.reset(); }), false},
        EqualityCase{"sharedInfoCount", afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.collaboratorCount = 3; }),
                     false},
        EqualityCase{"sharedInfoIdDiffersInCase",
                     afterChange<SharedDocumentInfo>(sharedInfo, [](auto &r) { r.documentId = QStringLiteral("doc-1"); }),
                     false},
        EqualityCase{"invitationSameInstantInAnotherZone",
                     afterChange<ShareInvitation>(invitation, [](auto &r) { r.invitedAt = noonInParis; }), true},
        EqualityCase{"invitationPermission",
                     afterChange<ShareInvitation>(invitation, [](auto &r) { r.permission = DocumentPermission::manage; }),
                     false},
        EqualityCase{"invitationTitle",
                     afterChange<ShareInvitation>(invitation, [](auto &r) { r.documentTitle = QStringLiteral("plan"); }),
                     false},
        EqualityCase{"collaboratorAcceptedAtSameInstantInAnotherZone",
                     afterChange<Collaborator>(collaborator,
                                               [](auto &r) { r.acceptedAt = noonInParis.addSecs(60); }),
                     true},
        EqualityCase{"collaboratorBothAcceptedAtAbsent",
                     [] {
                         // This row cannot use afterChange, which compares with an unchanged
                         // record. Both sides need the reset to show that two absent times count
                         // as equal.
                         Collaborator a = collaborator();
                         Collaborator b = collaborator();
                         a.acceptedAt.reset();
                         b.acceptedAt.reset();
                         return a == b;
                     },
                     true},
        EqualityCase{"collaboratorAcceptedAtAbsent",
                     afterChange<Collaborator>(collaborator, [](auto &r) { r.acceptedAt.reset(); }), false},
        EqualityCase{"collaboratorStatus",
                     afterChange<Collaborator>(collaborator, [](auto &r) { r.status = CollaboratorStatus::declined; }),
                     false},
        EqualityCase{"collaboratorDisplayNameAbsent",
                     afterChange<Collaborator>(collaborator, [](auto &r) { r.displayName.reset(); }), false},
        EqualityCase{"presenceTypingFalseAgainstAbsent",
                     afterChange<CollaboratorPresence>(presence, [](auto &r) { r.isTyping.reset(); }), false},
        EqualityCase{"presenceCursor",
                     afterChange<CollaboratorPresence>(presence, [](auto &r) { r.cursorPosition = 5; }), false},
        EqualityCase{"presenceSelectionEndAbsent",
                     afterChange<CollaboratorPresence>(presence, [](auto &r) { r.selectionEnd.reset(); }), false},
        EqualityCase{"presenceColourCase",
                     afterChange<CollaboratorPresence>(presence, [](auto &r) { r.color = QStringLiteral("#ff0000"); }),
                     false}),
    [](const ::testing::TestParamInfo<EqualityCase> &info) { return std::string(info.param.name); });

// One row holds a name and an email together with the initials expected from both record types.
// The two results differ only where the name is absent or empty, because only the collaborator
// falls back to the email.
struct InitialsCase
{
    const char *name;
    std::optional<QString> displayName;
    QString email;
    QString collaboratorInitials;
    QString presenceInitials; ///< the presence's initials for the same name (absent name: empty name)
    friend void PrintTo(const InitialsCase &c, std::ostream *out) { *out << c.name; }
};

class Initials : public ::testing::TestWithParam<InitialsCase>
{
};

TEST_P(Initials, OfCollaboratorAndPresentPerson)
{
    Collaborator person = collaborator();
    person.displayName = GetParam().displayName;
    person.email = GetParam().email;
    CollaboratorPresence present = presence();
    // The presence's name is a plain string, so an absent name has to be turned into an empty one
    // before it can be assigned.
    present.displayName = GetParam().displayName.value_or(QString());

    EXPECT_EQ(person.initials(), GetParam().collaboratorInitials);
    EXPECT_EQ(present.initials(), GetParam().presenceInitials);
}

// Its initials, JO, match those of no name in the table, so a wrong fallback to the email cannot
// go unnoticed.
const QString mail = QStringLiteral("jo@example.com");

// Two or more words give the first character of the first two: 'ab cd ef' gives AC. A single word
// gives the first two characters of the untrimmed name, so '  ab' gives two spaces. Only the space
// separates words, hence 'ab', tab, 'cd' gives AB. A character is what a reader sees as one, so a
// letter with a combining accent, an emoji with its skin tone or a flag stays whole. Upper-casing
// may lengthen the result: 'ßa ßb' gives SSSS.
INSTANTIATE_TEST_SUITE_P(
    , Initials,
    ::testing::Values(
        InitialsCase{"twoWords", QStringLiteral("ab cd"), mail, QStringLiteral("AC"), QStringLiteral("AC")},
        InitialsCase{"thirdWordIgnored", QStringLiteral("ab cd ef"), mail, QStringLiteral("AC"), QStringLiteral("AC")},
        InitialsCase{"oneWordGivesItsFirstTwo", QStringLiteral("abc"), mail, QStringLiteral("AB"),
                     QStringLiteral("AB")},
        InitialsCase{"oneLetter", QStringLiteral("a"), mail, QStringLiteral("A"), QStringLiteral("A")},
        InitialsCase{"accentedLetter", QStringLiteral("éa bc"), mail, QStringLiteral("ÉB"), QStringLiteral("ÉB")},
        InitialsCase{"combiningAccentStaysWithItsLetter", QStringLiteral("e\u0301a bc"), mail,
                     QStringLiteral("E\u0301B"), QStringLiteral("E\u0301B")},
        InitialsCase{"emojiIsOneCharacter", QStringLiteral("👍🏽x yz"), mail, QStringLiteral("👍🏽Y"),
                     QStringLiteral("👍🏽Y")},
        InitialsCase{"flagAfterEmojiStaysWhole", QStringLiteral("\U0001F467\U0001F1E9\U0001F1EA"), mail,
                     QStringLiteral("\U0001F467\U0001F1E9\U0001F1EA"),
                     QStringLiteral("\U0001F467\U0001F1E9\U0001F1EA")},
        InitialsCase{"runOfSpacesIsOneSeparator", QStringLiteral("  ab    cd  "), mail, QStringLiteral("AC"),
                     QStringLiteral("AC")},
        InitialsCase{"leadingSpacesOfOneWordAreKept", QStringLiteral("  ab"), mail, QStringLiteral("  "),
                     QStringLiteral("  ")},
        InitialsCase{"onlySpacesGiveTwoSpaces", QStringLiteral("    "), mail, QStringLiteral("  "),
                     QStringLiteral("  ")},
        InitialsCase{"tabSeparatesNothing", QStringLiteral("ab\tcd"), mail, QStringLiteral("AB"), QStringLiteral("AB")},
        InitialsCase{"sharpSBecomesTwoLetters", QStringLiteral("ßa ßb"), mail, QStringLiteral("SSSS"),
                     QStringLiteral("SSSS")},
        InitialsCase{"absentNameUsesEmail", std::nullopt, mail, QStringLiteral("JO"), QString()},
        InitialsCase{"emptyNameUsesEmail", QString(), mail, QStringLiteral("JO"), QString()},
        InitialsCase{"emailOfOneCharacter", std::nullopt, QStringLiteral("j"), QStringLiteral("J"), QString()},
        InitialsCase{"emptyEmail", std::nullopt, QString(), QString(), QString()}),
    [](const ::testing::TestParamInfo<InitialsCase> &info) { return std::string(info.param.name); });

struct PermissionTextCase
{
    const char *name;
    QString text;
    // Empty when the text must not be recognised as a permission.
    std::optional<DocumentPermission> permission;
    friend void PrintTo(const PermissionTextCase &c, std::ostream *out) { *out << c.name; }
};

class PermissionTexts : public ::testing::TestWithParam<PermissionTextCase>
{
};

TEST_P(PermissionTexts, MatchExactly)
{
    EXPECT_EQ(documentPermissionFromText(GetParam().text), GetParam().permission);
    // An unrecognised text has no permission to convert back, and the optional may only be
    // dereferenced when it holds a value. For the recognised ones the way back must give the
    // identical text.
    if (GetParam().permission) {
        EXPECT_EQ(rawText(*GetParam().permission), GetParam().text);
    }
}

// Matching neither ignores case nor trims: 'Write' and ' read' are as unknown as 'admin' or an
// empty text, and each gives an empty optional instead of a default level.
INSTANTIATE_TEST_SUITE_P(
    , PermissionTexts,
    ::testing::Values(PermissionTextCase{"read", QStringLiteral("read"), DocumentPermission::read},
                      PermissionTextCase{"write", QStringLiteral("write"), DocumentPermission::write},
                      PermissionTextCase{"manage", QStringLiteral("manage"), DocumentPermission::manage},
                      PermissionTextCase{"otherCase", QStringLiteral("Write"), std::nullopt},
                      PermissionTextCase{"surroundingSpace", QStringLiteral(" read"), std::nullopt},
                      PermissionTextCase{"unknownLevel", QStringLiteral("admin"), std::nullopt},
                      PermissionTextCase{"empty", QString(), std::nullopt}),
    [](const ::testing::TestParamInfo<PermissionTextCase> &info) { return std::string(info.param.name); });

struct StatusTextCase
{
    const char *name;
    QString text;
    std::optional<CollaboratorStatus> status;
    friend void PrintTo(const StatusTextCase &c, std::ostream *out) { *out << c.name; }
};

class StatusTexts : public ::testing::TestWithParam<StatusTextCase>
{
};

// Works like the permission test: text to status for each row, and back to the same text where a
// status is expected.
TEST_P(StatusTexts, MatchExactly)
{
    EXPECT_EQ(collaboratorStatusFromText(GetParam().text), GetParam().status);
    if (GetParam().status) {
        EXPECT_EQ(rawText(*GetParam().status), GetParam().text);
    }
}

// 'Accepted' is refused because of its capital letter, and 'revoked' because no status has that
// text.
INSTANTIATE_TEST_SUITE_P(
    , StatusTexts,
    ::testing::Values(StatusTextCase{"pending", QStringLiteral("pending"), CollaboratorStatus::pending},
                      StatusTextCase{"accepted", QStringLiteral("accepted"), CollaboratorStatus::accepted},
                      StatusTextCase{"declined", QStringLiteral("declined"), CollaboratorStatus::declined},
                      StatusTextCase{"otherCase", QStringLiteral("Accepted"), std::nullopt},
                      StatusTextCase{"unknown", QStringLiteral("revoked"), std::nullopt}),
    [](const ::testing::TestParamInfo<StatusTextCase> &info) { return std::string(info.param.name); });

// Comparing lists checks order and length as well as content, so a permission added, dropped or
// moved makes this fail.
TEST(DocumentPermissionCases, AreReadWriteManageInOrder)
{
    EXPECT_EQ(allDocumentPermissions(), (QList<DocumentPermission>{DocumentPermission::read, DocumentPermission::write,
                                                                   DocumentPermission::manage}));
}

/// The JSON object of a JSON text written in single quotes for legibility.
QJsonObject quotedObject(const char *text)
{
    // Every single quote is replaced, so a value in these texts cannot contain an apostrophe. A
    // text that is not valid JSON raises no error here: Qt returns a null document, whose object
    // is empty, so a typing mistake shows up later as a missing field.
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

// One row of the round trip, holding the expected object and the two directions as functions, so
// that four record types share the table.
struct JsonFormCase
{
    const char *name;
    std::function<QJsonObject()> write;
    QJsonObject json;
    std::function<bool(const QJsonObject &)> readsBack; ///< reads the object and compares it with the record
    friend void PrintTo(const JsonFormCase &c, std::ostream *out) { *out << c.name; }
};

template <typename Record>
JsonFormCase form(const char *name, Record record, const char *json)
{
    // Both functions capture their own copy of the record, since they run long after this call has
    // returned. The same hand-written object serves as the expected output and as the input for
    // reading.
    return {name, [record] { return record.toJson(); }, quotedObject(json),
            [record](const QJsonObject &read) { return Record::fromJson(read) == record; }};
}

template <typename Record>
Record without(Record record, std::function<void(Record &)> change)
{
    // The record arrives by value, so the change touches only this copy, which is then returned.
    // Besides clearing fields it is also used to set them, such as a status or a time. As with
    // afterChange, callers name the record type because a lambda does not allow deducing it.
    change(record);
    return record;
}

class JsonForms : public ::testing::TestWithParam<JsonFormCase>
{
};

TEST_P(JsonForms, WriteTheFieldNamesAndReadBack)
{
    // The order of the keys does not matter, but their set does: an absent optional written as
    // null would add a key and fail.
    EXPECT_EQ(GetParam().write(), GetParam().json);
    // Reading starts from the hand-written object, not from the one just written, so a key
    // misspelt the same way in both directions cannot cancel itself out.
    EXPECT_TRUE(GetParam().readsBack(GetParam().json));
}

// Absent optionals lose their key, as in the presence with only id, displayName and color, whereas
// a present false is still written as 'isTyping':false. Times are whole milliseconds: noon plus 7
// ms becomes 1714564800007, so rounding to seconds would fail.
INSTANTIATE_TEST_SUITE_P(
    , JsonForms,
    ::testing::Values(
        form("sharedInfo", sharedInfo(),
             "{'documentId':'DOC-1','title':'Plan','ownerName':'Ann','permission':'write','collaboratorCount':2,"
             "'updatedAt':1714564800000}"),
        form("sharedInfoAbsentOwnerAndPermissionLeftOut", without<SharedDocumentInfo>(sharedInfo(), [](auto &r) {
                 r.ownerName.reset();
                 r.permission.reset();
             }),
             "{'documentId':'DOC-1','title':'Plan','collaboratorCount':2,'updatedAt':1714564800000}"),
        form("invitation", invitation(),
             "{'documentId':'DOC-1','documentTitle':'Plan','ownerName':'Ann','permission':'read',"
             "'invitedAt':1714564800000}"),
        form("collaborator", collaborator(),
             "{'id':'c1','email':'bo@example.com','displayName':'Bo','permission':'write','status':'accepted',"
             "'invitedAt':1714564800000,'acceptedAt':1714564860000}"),
        form("collaboratorAbsentNameAndAcceptanceLeftOut", without<Collaborator>(collaborator(), [](auto &r) {
                 r.displayName.reset();
                 r.acceptedAt.reset();
                 r.status = CollaboratorStatus::pending;
             }),
             "{'id':'c1','email':'bo@example.com','permission':'write','status':'pending','invitedAt':1714564800000}"),
        form("collaboratorMillisecondsKept",
             without<Collaborator>(collaborator(), [](auto &r) { r.invitedAt = noon.addMSecs(7); }),
             "{'id':'c1','email':'bo@example.com','displayName':'Bo','permission':'write','status':'accepted',"
             "'invitedAt':1714564800007,'acceptedAt':1714564860000}"),
        form("presence", presence(),
             "{'id':'u1','displayName':'Bo','color':'#FF0000','cursorPosition':4,'selectionStart':1,"
             "'selectionEnd':3,'isTyping':false}"),
        form("presenceAbsentFieldsLeftOut", CollaboratorPresence{QStringLiteral("u1"), QStringLiteral("Bo"),
                                                                QStringLiteral("#FF0000"), {}, {}, {}, {}},
             "{'id':'u1','displayName':'Bo','color':'#FF0000'}")),
    [](const ::testing::TestParamInfo<JsonFormCase> &info) { return std::string(info.param.name); });

// One row for reading only, used where the input differs from what writing would produce or cannot
// be read at all.
struct JsonReadCase
{
    const char *name;
    std::function<bool()> read; ///< true when the object reads as expected; throws when it cannot be read
    bool fails;
    friend void PrintTo(const JsonReadCase &c, std::ostream *out) { *out << c.name; }
};

class JsonReading : public ::testing::TestWithParam<JsonReadCase>
{
};

TEST_P(JsonReading, NullOptionalsAreAbsentAndBadValuesFailTheWhole)
{
    // In a failing row the comparison inside read() merely uses the result; only the exception
    // counts. A reader that returned a record, even an unequal one, would fail the test.
    if (GetParam().fails)
        EXPECT_THROW(GetParam().read(), BackendClientError);
    else
        EXPECT_TRUE(GetParam().read());
}

INSTANTIATE_TEST_SUITE_P(
    , JsonReading,
    ::testing::Values(
        JsonReadCase{"nullOptionalsAndUnknownKeys",
                     [] {
                         // A null counts the same as a missing key for the name and the acceptance
                         // time, and the unknown key 'extra' is ignored.
                         return Collaborator::fromJson(quotedObject(
                                    "{'id':'c1','email':'bo@example.com','displayName':null,'permission':'write',"
                                    "'status':'pending','invitedAt':1714564800000,'acceptedAt':null,'extra':1}"))
                                == without<Collaborator>(collaborator(), [](auto &r) {
                                       r.displayName.reset();
                                       r.acceptedAt.reset();
                                       r.status = CollaboratorStatus::pending;
                                   });
                     },
                     false},
        JsonReadCase{"presenceTypingNull",
                     [] {
                         // The negation tests whether the optional is empty, not whether the flag
                         // is false: a null must not turn into a present false.
                         return !CollaboratorPresence::fromJson(
                                     quotedObject("{'id':'u1','displayName':'Bo','color':'#F00','isTyping':null}"))
                                     .isTyping;
                     },
                     false},
        JsonReadCase{"sharedInfoPermissionNull",
                     [] {
                         // A null permission is accepted as absent, and so is the missing owner.
                         // The zeros are ordinary values here: a count of 0 and the instant at the
                         // start of 1970.
                         return !SharedDocumentInfo::fromJson(
                                     quotedObject("{'documentId':'D','title':'T','permission':null,'collaboratorCount':0,"
                                            "'updatedAt':0}"))
                                     .permission;
                     },
                     false},
        JsonReadCase{"invitationPermissionInOtherCase",
                     [] {
                         return ShareInvitation::fromJson(quotedObject("{'documentId':'D','documentTitle':'T','ownerName':'A',"
                                                                 "'permission':'Write','invitedAt':0}"))
                                == invitation();
                     },
                     true},
        JsonReadCase{"sharedInfoUnknownPermission",
                     [] {
                         // Although this permission may be absent, an unknown text is not treated
                         // as absence: 'admin' fails the whole record, whereas null in the row for
                         // a null permission does not.
                         return SharedDocumentInfo::fromJson(quotedObject("{'documentId':'D','title':'T','permission':'admin',"
                                                                    "'collaboratorCount':0,'updatedAt':0}"))
                                == sharedInfo();
                     },
                     true},
        JsonReadCase{"collaboratorUnknownStatus",
                     [] {
                         // The display name and acceptance time are left out too, but they are
                         // optional, so the unknown status alone causes the failure.
                         return Collaborator::fromJson(quotedObject("{'id':'c1','email':'e','permission':'read',"
                                                              "'status':'revoked','invitedAt':0}"))
                                == collaborator();
                     },
                     true},
        JsonReadCase{"collaboratorWithoutInvitedAt",
                     [] {
                         // The invitation time is required, so leaving it out throws instead of
                         // giving an invalid or default time.
                         return Collaborator::fromJson(
                                    quotedObject("{'id':'c1','email':'e','permission':'read','status':'pending'}"))
                                == collaborator();
                     },
                     true},
        JsonReadCase{"countThatIsNoInteger",
                     [] {
                         // A count of 1.5 must be refused, neither rounded to 2 nor cut to 1. The
                         // owner and permission are missing here as well, which on its own would
                         // be accepted.
                         return SharedDocumentInfo::fromJson(
                                    quotedObject("{'documentId':'D','title':'T','collaboratorCount':1.5,'updatedAt':0}"))
                                == sharedInfo();
                     },
                     true},
        JsonReadCase{"presenceColourOfAnotherType",
                     [] { return CollaboratorPresence::fromJson(quotedObject("{'id':'u1','displayName':'Bo','color':1}"))
                                 == presence(); },
                     true},
        JsonReadCase{"notAnObject", [] { return ShareInvitation::fromJson(QJsonValue(1)) == invitation(); }, true}),
    [](const ::testing::TestParamInfo<JsonReadCase> &info) { return std::string(info.param.name); });
} // namespace
