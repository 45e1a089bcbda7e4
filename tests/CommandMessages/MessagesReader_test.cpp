/*
 * Fills an SQLite chat database row by row and checks which links, messages and contacts the
 * reader returns, and how folder access is granted, kept and refused. A query needs grant() first,
 * because without a kept folder the reader throws accessDenied. Rows get falling dates where order
 * matters, since results come newest first. Failures are compared by error kind through failureOf,
 * and link lists by their URL text through texts.
 */
#include "CommandMessages/MessageError.h"
#include "CommandMessages/iMessageReader.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include "tests/CommandMessages/support/ChatFolderFixture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {
const qint64 secondNanos = ChatDatabase::secondNanos;

/// A reader over a chat database in a throwaway folder.
class ChatDatabaseTest : public ChatFolderFixture
{
protected:
    // The base must run first: newReader() dereferences the defaults that it creates.
    void SetUp() override
    {
        ChatFolderFixture::SetUp();
        reader = newReader();
    }

    // Makes the folder choice answer the chat folder and has the reader ask for it. It returns
    // void because ASSERT_TRUE leaves its function with a plain return; a failure here therefore
    // ends grant() but not the test that called it.
    void grant()
    {
        choice = chatFolder;
        ASSERT_TRUE(runTask(reader->requestAccess()));
    }

    // Runs the call and gives the kind of the MessageError it throws. An exception of another type
    // is not caught here and fails the test by itself.
    static MessageError::Kind failureOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const MessageError &error) {
            return error.kind();
        }
        // A call that throws nothing is recorded as a failure; the kind returned after it is one
        // that no test here expects, so the comparison fails too.
        ADD_FAILURE() << "no MessageError";
        return MessageError::Kind::scriptCreationFailed;
    }

    // Reduces links to their URL text, so that one comparison covers number, content and order.
    static QStringList texts(const QList<MessageWithURL> &links)
    {
        QStringList urls;
        for (const MessageWithURL &link : links)
            urls.append(link.url.toString());
        return urls;
    }

    std::unique_ptr<iMessageReader> reader;
};

// One message text and the links expected from it, in text order. The name becomes part of the
// test's name, so it has to be unique and made of letters and digits.
struct LinkCase
{
    const char *name;
    const char *text;
    QStringList links;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LinksInTextTest : public ChatDatabaseTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinksInTextTest, FindsEachLinkInTextOrder)
{
    grant();
    // The row id is kept to show that a link carries the id of its message. Two links from one
    // text share the id, the full text and the sender.
    const qint64 id =
        db->addMessage(QString::fromUtf8(GetParam().text), secondNanos, false, db->addHandle("+15550100"));
    const QList<MessageWithURL> links = runTask(reader->recentURLs(10));
    EXPECT_EQ(texts(links), GetParam().links);
    for (const MessageWithURL &link : links) {
        EXPECT_EQ(link.id, id);
        EXPECT_EQ(link.messageText, QString::fromUtf8(GetParam().text));
        EXPECT_EQ(link.senderHandle, "+15550100");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinksInTextTest,
    ::testing::Values(
        LinkCase{"twoLinksInOrder",
                 "see https://b.example/2 then http://a.example/1",
                 {"https://b.example/2", "http://a.example/1"}},
        LinkCase{"upperCaseScheme", "HTTPS://EXAMPLE.COM/Page", {"https://example.com/Page"}},
        LinkCase{"trailingPeriodAndParenthesisBelong", "(at https://example.com/a).", {"https://example.com/a)."}},
        LinkCase{"quotesAndBracketsEndIt",
                 "\"https://example.com/q\" <http://example.org/r>",
                 {"https://example.com/q", "http://example.org/r"}},
        LinkCase{"singleQuoteEndsIt", "'https://example.com/s'", {"https://example.com/s"}},
        LinkCase{"unicodeSpaceEndsIt", "https://example.com/t\u00a0next", {"https://example.com/t"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatDatabaseTest, MessageWithoutTextIsNoLinkButAnEmptyMessage)
{
    grant();
    const qint64 handle = db->addHandle("ann@example.com");
    // The NULL text has the newest date, so it would head both link lists if it counted. It is
    // left out there, yet messages() returns it first with an empty text.
    const qint64 empty = db->addMessage(std::nullopt, 3 * secondNanos, false, handle);
    db->addMessage(QStringLiteral("https://example.com/x"), 2 * secondNanos, false, handle);
    EXPECT_EQ(texts(runTask(reader->recentURLs(10))), QStringList{"https://example.com/x"});
    EXPECT_EQ(texts(runTask(reader->urls("ann", 10))), QStringList{"https://example.com/x"});
    const QList<Messages::Message> found = runTask(reader->messages("ann", 10));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, empty);
    EXPECT_EQ(found[0].text, QString());
}

TEST_F(ChatDatabaseTest, OwnMessagesAreFromMeInLinksButKeepTheirHandleAsMessages)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    db->addMessage(QStringLiteral("mine https://example.com/me"), 3 * secondNanos, true, handle);
    db->addMessage(QStringLiteral("theirs https://example.com/them"), 2 * secondNanos, false, handle);
    // No handle at all: the link's sender reads "Unknown", whereas a message sent by the user
    // reads "Me" even though its row has a handle.
    db->addMessage(QStringLiteral("nobody https://example.com/none"), 1 * secondNanos, false, std::nullopt);

    const QList<MessageWithURL> recent = runTask(reader->recentURLs(10));
    ASSERT_EQ(recent.size(), 3);
    EXPECT_EQ(recent[0].senderHandle, "Me");
    EXPECT_EQ(recent[1].senderHandle, "+15550100");
    EXPECT_EQ(recent[2].senderHandle, "Unknown");
    // The newest message under this handle is the user's own, so the first link is from "Me"
    // although the search was for the other person's number.
    EXPECT_EQ(runTask(reader->urls("5550100", 10)).first().senderHandle, "Me");

    const QList<Messages::Message> found = runTask(reader->messages("+15550100", 10));
    ASSERT_EQ(found.size(), 2);
    // Messages, unlike links, keep the handle of the conversation and tell the direction by
    // isFromMe alone.
    EXPECT_EQ(found[0].senderHandle, "+15550100");
    EXPECT_TRUE(found[0].isFromMe);
    EXPECT_FALSE(found[1].isFromMe);
}

TEST_F(ChatDatabaseTest, DatesCountNanosecondsFromTheStartOf2001)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    // 86,400 seconds are one day, which leads to midnight UTC on 2 January 2001.
    db->addMessage(QStringLiteral("a"), 86'400 * secondNanos, false, handle);
    // One and a half seconds in nanoseconds: the fraction has to survive as 1500 milliseconds and
    // not be cut to whole seconds.
    db->addMessage(QStringLiteral("b"), 1'500'000'000, false, handle);
    db->addMessage(QStringLiteral("c"), 0, false, handle);
    const QList<Messages::Message> found = runTask(reader->messages("+15550100", 10));
    ASSERT_EQ(found.size(), 3);
    // The reference is built in UTC, so the result does not depend on the time zone of the
    // machine.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(found[0].timestamp, QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(found[1].timestamp, reference.addMSecs(1500));
    EXPECT_EQ(found[2].timestamp, reference);
}

TEST_F(ChatDatabaseTest, LinksOfAHandleStopBetweenMessagesNeverInsideOne)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    // Row 0 is the newest. With a limit of 10, rows 0 to 2 give nine links, so row 3 is still read
    // and brings the total to 12; rows 4 and 5 are not used. The limit is thus checked between
    // messages and may be passed by the rest of the last one.
    for (int row = 0; row < 6; ++row)
        db->addMessage(
            QStringLiteral("https://example.com/%1/a https://example.com/%1/b https://example.com/%1/c").arg(row),
            (10 - row) * secondNanos, false, handle);
    const QList<MessageWithURL> links = runTask(reader->urls("+15550100", 10));
    EXPECT_EQ(links.size(), 12);
    EXPECT_EQ(links.last().url.toString(), "https://example.com/3/c");
}

TEST_F(ChatDatabaseTest, LinksOfAHandleReadAtMostTwiceTheLimitOfMessages)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    // These texts contain "http" but no link, and still count toward the messages read. With a
    // limit of 2, at most four messages are looked at: these three and "new". "old" is the fifth,
    // so it is missing although only one link was found.
    for (int row = 0; row < 3; ++row)
        db->addMessage(QStringLiteral("http talk %1").arg(row), (100 - row) * secondNanos, false, handle);
    db->addMessage(QStringLiteral("https://example.com/new"), 50 * secondNanos, false, handle);
    db->addMessage(QStringLiteral("https://example.com/old"), 10 * secondNanos, false, handle);
    EXPECT_EQ(texts(runTask(reader->urls("+15550100", 2))), QStringList{"https://example.com/new"});
}

TEST_F(ChatDatabaseTest, LimitsBindAsGivenAndNoLinkIsAnError)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    for (int row = 0; row < 3; ++row)
        db->addMessage(QStringLiteral("https://example.com/%1").arg(row), (10 - row) * secondNanos, false, handle);
    // A limit of 0 yields no rows, and an empty result is reported as an error, not as an empty
    // list.
    EXPECT_EQ(failureOf([this] { runTask(reader->recentURLs(0)); }), MessageError::Kind::noURLsFound);
    // SQLite takes a negative LIMIT as no upper bound, so all three rows come back.
    EXPECT_EQ(runTask(reader->recentURLs(-1)).size(), 3);
    // The lower 32 bits of this limit are all zero, so narrowing it to a 32-bit integer would turn
    // it into 0 and lose the rows.
    EXPECT_EQ(runTask(reader->recentURLs(qint64(1) << 40)).size(), 3);
    // Twice this limit does not fit into qint64, so the doubled bound on messages must not wrap
    // round.
    EXPECT_EQ(runTask(reader->urls("+15550100", std::numeric_limits<qint64>::max())).size(), 3);
    EXPECT_EQ(failureOf([this] { runTask(reader->urls("someone else", 10)); }), MessageError::Kind::noURLsFound);
}

TEST_F(ChatDatabaseTest, HandlesAreBoundNeverPartOfTheStatement)
{
    grant();
    db->addMessage(QStringLiteral("hi"), secondNanos, false, db->addHandle("Ann@Example.com"));
    db->addMessage(QStringLiteral("yo"), secondNanos, false, std::nullopt);
    EXPECT_EQ(runTask(reader->messages("ann@example", 10)).size(), 1);
    // An empty handle is a part of every stored handle but not of a missing one, so "yo" stays out
    // and only one message is found.
    EXPECT_EQ(runTask(reader->messages(QString(), 10)).size(), 1);
    // SQL inside a handle is compared as plain text and matches nothing. The last query below also
    // shows that the message table is still there.
    EXPECT_TRUE(runTask(reader->messages("x' OR 1=1 --", 10)).isEmpty());
    EXPECT_TRUE(runTask(reader->messages("\") OR 1=1; DROP TABLE message; --", 10)).isEmpty());
    EXPECT_EQ(runTask(reader->messages("ann", 10)).size(), 1);
}

TEST_F(ChatDatabaseTest, RecentContactsAreDistinctHandleAndServicePairsNewestFirst)
{
    grant();
    // One number under two services makes two contacts, because a contact is told apart by handle
    // and service together.
    const qint64 sms = db->addHandle("+15550100", QStringLiteral("SMS"));
    const qint64 imessage = db->addHandle("+15550100", QStringLiteral("iMessage"));
    const qint64 bare = db->addHandle("bob@example.com", std::nullopt);
    const qint64 nameless = db->addHandle(QString(), QStringLiteral("SMS"));
    // addHandle stores an empty text for a null QString, so the NULL id has to be set afterwards.
    // Its message is the newest of all, yet no contact comes from it.
    db->exec("UPDATE handle SET id = NULL WHERE id = ''");
    db->addMessage(QStringLiteral("a"), 4 * secondNanos, false, bare);
    db->addMessage(QStringLiteral("b"), 3 * secondNanos, false, sms);
    db->addMessage(QStringLiteral("c"), 2 * secondNanos, false, imessage);
    db->addMessage(QStringLiteral("d"), 5 * secondNanos, false, nameless);
    const QList<MessageContact> contacts = runTask(reader->recentContacts(10));
    // The order follows the dates 4, 3, 2. A NULL service reads as "iMessage", and the names stay
    // absent.
    EXPECT_EQ(contacts, (QList<MessageContact>{{"bob@example.com", std::nullopt, "iMessage"},
                                               {"+15550100", std::nullopt, "SMS"},
                                               {"+15550100", std::nullopt, "iMessage"}}));
}

TEST_F(ChatDatabaseTest, GrantingKeepsOnlyAChatFolderAndLogsWhy)
{
    QStringList lines;
    // The sink refers to lines, so it is declared after it and is destroyed before it.
    const ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    EXPECT_FALSE(reader->hasAccess());
    EXPECT_EQ(failureOf([this] { runTask(reader->recentContacts(5)); }), MessageError::Kind::accessDenied);

    // No choice has been set, which stands for a dismissed dialog: access is refused, and nothing
    // is logged.
    EXPECT_FALSE(runTask(reader->requestAccess()));
    EXPECT_EQ(startFolders, QStringList{QDir::home().filePath("Library/Messages")});
    EXPECT_TRUE(lines.isEmpty());

    // The parent holds a "Messages" folder but is not one itself. It is refused with a log line,
    // and nothing is kept.
    choice = root.path();
    EXPECT_FALSE(runTask(reader->requestAccess()));
    EXPECT_EQ(lines, QStringList{"[MessagesDatabaseAccess] User selected wrong directory: " + root.path()});
    EXPECT_FALSE(reader->hasAccess());

    lines.clear();
    grant();
    EXPECT_EQ(lines, QStringList{"[MessagesDatabaseAccess] Access granted and bookmark saved"});
    EXPECT_TRUE(runTask(reader->recentContacts(5)).isEmpty());
    // Once a read is over the reader no longer holds the folder, though the grant itself stays.
    EXPECT_FALSE(reader->dbAccess().accessedFolder().has_value());

    reader->dbAccess().revokeAccess();
    EXPECT_FALSE(reader->hasAccess());
}

TEST_F(ChatDatabaseTest, AKeptFolderThatIsGoneDeniesAccessWithoutAskingAgain)
{
    grant();
    // The grant outlives the folder, so hasAccess() still says true and the failure comes only
    // with the read. The single entry in startFolders is the one from grant(): reading does not
    // open the folder choice again.
    ASSERT_TRUE(QDir(chatFolder).removeRecursively());
    EXPECT_TRUE(reader->hasAccess());
    EXPECT_EQ(failureOf([this] { runTask(reader->recentContacts(5)); }), MessageError::Kind::accessDenied);
    EXPECT_TRUE(startFolders.size() == 1);
}

TEST_F(ChatDatabaseTest, AFolderWithoutTheDatabaseOrTablesFailsAsSuch)
{
    grant();
    const QString file = chatFolder + QStringLiteral("/chat.db");
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".moved")));
    EXPECT_EQ(failureOf([this] { runTask(reader->recentURLs(5)); }), MessageError::Kind::databaseOpenFailed);
    // Opening must not create a missing file, which a plain sqlite3_open would do.
    EXPECT_FALSE(QFile::exists(file));

    // SQLite accepts an empty file as a database without tables, so opening succeeds and the error
    // comes from the query.
    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    try {
        runTask(reader->recentURLs(5));
        FAIL();
    } catch (const MessageError &error) {
        EXPECT_EQ(error.message(), "Database query failed: no such table: message");
    }
    // The folder is let go after a failed read as well.
    EXPECT_FALSE(reader->dbAccess().accessedFolder().has_value());
}
} // namespace
