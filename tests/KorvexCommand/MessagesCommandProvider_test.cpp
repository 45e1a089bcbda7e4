/*
 * Checks the provider that turns messages commands, searches and recent items into results, mostly
 * over a real iMessageReader on a test chat database. Sending goes to a scripted sender, which
 * records each request and answers or throws as told. To read messages, a test calls grant(), adds
 * rows through db, runs a command or search to its end, and compares the text and data that come
 * back. The fixture's startFolders list grows with each request for access, so its size shows
 * whether the user would have been asked.
 */
#include "CommandMessages/MessageError.h"
#include "CommandMessages/iMessageReader.h"
#include "CommandMessages/iMessageSender.h"
#include "KorvexCommand/MessagesCommandProvider.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include "tests/CommandMessages/support/ChatFolderFixture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const qint64 second = ChatDatabase::secondNanos;

/// A sender that gets through, or fails as the test says, and keeps what it was asked.
class ScriptedSender : public iMessageSender
{
public:
    QCoro::Task<SendMessageResult> send(QString recipient, QString message) override
    {
        calls.append({recipient, message});
        if (failure)
            std::rethrow_exception(failure);
        co_return answer;
    }

    QCoro::Task<void> openMessages() override
    {
        ++opens;
        co_return;
    }

    // Its text names nobody in particular. The send tests expect the recipient's name instead,
    // which shows that the provider words the success message itself.
    SendMessageResult answer{true, QString(), QStringLiteral("Message sent to someone")};
    // When set, it wins over answer. An exception_ptr keeps the exception's real type, so the
    // provider can tell a MessageError from a plain FolivoError.
    std::exception_ptr failure;
    QList<std::pair<QString, QString>> calls;
    int opens = 0;
};

/// The provider over a real reader of a chat database in a throwaway folder and a scripted sender.
class MessagesProviderTest : public ChatFolderFixture
{
protected:
    void SetUp() override
    {
        ChatFolderFixture::SetUp();
        std::unique_ptr<iMessageReader> reader = newReader();
        // Taken before the reader moves into the provider. Moving the unique_ptr leaves the reader
        // itself where it is, so the pointer holds as long as the provider keeps the reader.
        readerAccess = &reader->dbAccess();
        auto scripted = std::make_unique<ScriptedSender>();
        sender = scripted.get();
        provider = std::make_unique<MessagesCommandProvider>(std::move(reader), std::move(scripted));
    }

    // Gives the reader access by choosing the chat folder, then empties the list of requests so
    // that tests count from zero. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    void grant()
    {
        choice = chatFolder;
        ASSERT_TRUE(runTask(readerAccess->requestAccess()));
        startFolders.clear();
    }

    KorvexCommandResult run(const QString &id, const QVariantMap &parameters = {})
    {
        return runTask(provider->execute(id, parameters));
    }

    MessagesDatabaseAccess *readerAccess = nullptr;
    ScriptedSender *sender = nullptr;
    std::unique_ptr<MessagesCommandProvider> provider;
};

TEST_F(MessagesProviderTest, OffersFourCommandsWithoutShortcuts)
{
    EXPECT_EQ(provider->appId(), "messages");
    EXPECT_EQ(provider->appName(), "Messages");
    const QList<KorvexCommandDefinition> commands = provider->commands();
    QStringList ids;
    for (const KorvexCommandDefinition &command : commands) {
        ids.append(command.id);
        EXPECT_FALSE(command.shortcut.has_value());
    }
    EXPECT_EQ(ids, (QStringList{"messages.send", "messages.get_urls", "messages.get_urls_from", "messages.open"}));
    EXPECT_EQ(commands[0].name, "Send Message");
    EXPECT_EQ(commands[0].keywords, (QStringList{"message", "text", "imessage", "send", "tell"}));
    EXPECT_EQ(commands[2].iconName, "link.circle");
    EXPECT_EQ(commands[3].description, "Open the Messages app");
}

struct SendCase
{
    // Becomes the end of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    QVariantMap parameters;
    /// The message the command answers.
    QString message;
    /// What the sender was given, recipient then text; none when it is never asked.
    std::optional<std::pair<QString, QString>> sent;
};

class SendParametersTest : public MessagesProviderTest, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(SendParametersTest, TakesTheFirstTextOfEachKeyList)
{
    const KorvexCommandResult result = run(QStringLiteral("messages.send"), GetParam().parameters);
    EXPECT_EQ(result.message, GetParam().message);
    // Without an expected call the parameters were incomplete: the command fails and the sender is
    // never reached.
    if (!GetParam().sent) {
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(sender->calls.isEmpty());
        return;
    }
    EXPECT_TRUE(result.success);
    ASSERT_EQ(sender->calls.size(), 1);
    EXPECT_EQ(sender->calls.first(), *GetParam().sent);
    EXPECT_EQ(result.data, (QMap<QString, QString>{{"recipient", GetParam().sent->first}}));
}

// The key recipient wins over to, and message over content. A value that is not text, such as the
// number 5550100, is passed over for the next key. An empty recipient does count as given and is
// sent on as it is, while a missing one, or a message of 3 with no other text, ends with a request
// for what is lacking.
INSTANTIATE_TEST_SUITE_P(
    Keys, SendParametersTest,
    ::testing::Values(
        SendCase{"toAndText", {{"to", "John"}, {"text", "hi"}}, "Message sent to John", std::pair{"John", "hi"}},
        SendCase{"recipientBeforeToMessageBeforeContent",
                 {{"recipient", "Ann"}, {"to", "Bob"}, {"message", "a"}, {"content", "b"}},
                 "Message sent to Ann",
                 std::pair{"Ann", "a"}},
        SendCase{"aNumberIsNoRecipient",
                 {{"recipient", 5550100}, {"to", "Ann"}, {"text", "hi"}},
                 "Message sent to Ann",
                 std::pair{"Ann", "hi"}},
        SendCase{"anEmptyRecipientIsGiven",
                 {{"recipient", ""}, {"text", "hi"}},
                 "Message sent to ",
                 std::pair{"", "hi"}},
        SendCase{"noRecipient",
                 {{"text", "hi"}},
                 "Please specify who to message (e.g., 'message John hello')",
                 std::nullopt},
        SendCase{"noText", {{"to", "John"}, {"message", 3}}, "Please specify what to say", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessagesProviderTest, AFailedSendShowsItsReason)
{
    const QVariantMap parameters{{"to", "John"}, {"text", "hi"}};
    // A failure without a reason yields the general text; with a reason, that reason is shown as
    // it stands.
    sender->answer = SendMessageResult{false, "John", std::nullopt};
    EXPECT_EQ(run("messages.send", parameters).message, "Failed to send message");
    sender->answer = SendMessageResult{false, "John", QStringLiteral("Messages is busy")};
    EXPECT_EQ(run("messages.send", parameters).message, "Messages is busy");
    // A thrown MessageError shows its own text alone, while the plain FolivoError below is put
    // after a prefix that says the send failed.
    sender->failure = std::make_exception_ptr(MessageError(MessageError::Kind::contactNotFound));
    EXPECT_EQ(run("messages.send", parameters).message, "Contact not found");
    sender->failure = std::make_exception_ptr(FolivoError(QStringLiteral("The line is down.")));
    const KorvexCommandResult failed = run("messages.send", parameters);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "Failed to send message: The line is down.");
    EXPECT_FALSE(failed.data.has_value());
}

TEST(MessagesProviderHere, SendingAndOpeningSayMessagesIsMissing)
{
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    const auto neverChosen = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // Uses the real sender in place of the scripted one, and a folder chooser that picks nothing.
    // Both commands fail on a system without Messages, but only sending puts a prefix before the
    // reason.
    MessagesCommandProvider provider(std::make_unique<iMessageReader>(defaults, neverChosen),
                                     std::make_unique<iMessageSender>());
    const KorvexCommandResult sent =
        runTask(provider.execute("messages.send", {{"to", "+15550100"}, {"text", "hello; rm -rf ~"}}));
    EXPECT_FALSE(sent.success);
    EXPECT_EQ(sent.message, "Failed to send message: Messages is not available on this system.");
    const KorvexCommandResult opened = runTask(provider.execute("messages.open", {}));
    EXPECT_FALSE(opened.success);
    EXPECT_EQ(opened.message, "Messages is not available on this system.");
}

TEST_F(MessagesProviderTest, OpenAndUnknownCommands)
{
    const KorvexCommandResult opened = run("messages.open");
    EXPECT_TRUE(opened.success);
    EXPECT_FALSE(opened.message.has_value());
    EXPECT_FALSE(opened.data.has_value());
    EXPECT_EQ(sender->opens, 1);
    // An id outside the four commands gives a failed result that names the id, not an exception.
    const KorvexCommandResult unknown = run("messages.call");
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.message, "Unknown command: messages.call");
}

TEST_F(MessagesProviderTest, RecentLinksCountAllAndListFive)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    // Dates run from 20 s down to 13 s, so row 0 is the newest and is listed first. Row 1 is
    // marked as sent by the user, which shows as "Me" although it has the same handle.
    for (int row = 0; row < 8; ++row)
        db->addMessage(QStringLiteral("https://example.com/%1").arg(row), (20 - row) * second, row == 1, handle);
    const KorvexCommandResult result = run("messages.get_urls");
    EXPECT_TRUE(result.success);
    // The count covers all eight links found, while the list stops after five.
    EXPECT_EQ(result.message, "Found 8 links:\n"
                              "- https://example.com/0 (from +15550100)\n"
                              "- https://example.com/1 (from Me)\n"
                              "- https://example.com/2 (from +15550100)\n"
                              "- https://example.com/3 (from +15550100)\n"
                              "- https://example.com/4 (from +15550100)");
    EXPECT_EQ(result.data, (QMap<QString, QString>{{"count", "8"}}));
    EXPECT_EQ(startFolders.size(), 0);
}

struct LimitCase
{
    const char *name;
    QVariant limit;
    const char *count;
};

class LinkLimitTest : public MessagesProviderTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LinkLimitTest, ReadsAsManyLinkMessages)
{
    grant();
    const qint64 handle = db->addHandle("+15550100");
    // Twelve messages exceed the default limit of 10, so the default and no limit at all give
    // different counts.
    for (int row = 0; row < 12; ++row)
        db->addMessage(QStringLiteral("https://example.com/%1").arg(row), (20 - row) * second, false, handle);
    QVariantMap parameters;
    if (GetParam().limit.isValid())
        parameters.insert("limit", GetParam().limit);
    EXPECT_EQ(run("messages.get_urls", parameters).data->value("count"), GetParam().count);
}

// A whole number counts whether given as a number or as text, so "4" reads 4. Text such as "a few"
// and the fraction 2.5 fall back to 10, and -1 lifts the limit, giving all 12.
INSTANTIATE_TEST_SUITE_P(Limits, LinkLimitTest,
                         ::testing::Values(LimitCase{"none", QVariant(), "10"}, LimitCase{"integer", 3, "3"},
                                           LimitCase{"wholeNumberText", "4", "4"},
                                           LimitCase{"otherText", "a few", "10"}, LimitCase{"fraction", 2.5, "10"},
                                           LimitCase{"negativeReadsAll", -1, "12"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessagesProviderTest, LinksFromAContactListTheirLinksAlone)
{
    grant();
    const qint64 ann = db->addHandle("ann@example.com");
    const qint64 bob = db->addHandle("bob@example.com");
    // Two links in one message count as two, so the two messages on this handle give three links.
    db->addMessage(QStringLiteral("https://example.com/a1 https://example.com/a2"), 5 * second, false, ann);
    db->addMessage(QStringLiteral("https://example.com/b"), 4 * second, false, bob);
    db->addMessage(QStringLiteral("https://example.com/a3"), 3 * second, true, ann);
    const KorvexCommandResult result = run("messages.get_urls_from", {{"contact", 7}, {"from", "ANN"}});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Links from ANN:\n- https://example.com/a1\n- https://example.com/a2\n"
                              "- https://example.com/a3");
    EXPECT_EQ(result.data, (QMap<QString, QString>{{"count", "3"}, {"contact", "ANN"}}));
    EXPECT_EQ(run("messages.get_urls_from").message, "Please specify a contact name");
    // The key person is accepted too, otherwise the answer would ask for a contact name; no handle
    // matches carol.
    EXPECT_EQ(run("messages.get_urls_from", {{"person", "carol"}}).message, "No URLs found in recent messages");
}

TEST_F(MessagesProviderTest, LinkCommandsAskForAccessBeforeAnythingElse)
{
    // The contact is missing here as well, yet the answer is about access, which shows that access
    // is checked before the parameters.
    KorvexCommandResult result = run("messages.get_urls_from");
    EXPECT_EQ(startFolders.size(), 1);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Messages access required. Please grant access in System Settings.");
    // A refusal is not remembered: the next link command asks again.
    EXPECT_EQ(run("messages.get_urls").message, "Messages access required. Please grant access in System Settings.");
    EXPECT_EQ(startFolders.size(), 2);

    // From here the folder is chosen when asked for. The same run that gains access goes on to
    // read the links, and the one after it no longer asks.
    choice = chatFolder;
    db->addMessage(QStringLiteral("https://example.com/x"), second, false, db->addHandle("ann@example.com"));
    result = run("messages.get_urls");
    EXPECT_EQ(startFolders.size(), 3);
    EXPECT_EQ(result.message, "Found 1 links:\n- https://example.com/x (from ann@example.com)");
    run("messages.get_urls");
    EXPECT_EQ(startFolders.size(), 3);
}

TEST_F(MessagesProviderTest, ReaderFailuresShowTheirOwnText)
{
    grant();
    EXPECT_EQ(run("messages.get_urls").message, "No URLs found in recent messages");
    // Without the table the query itself fails. A link command reports the database's text, while
    // search and recent items turn the failure into an empty list.
    db->exec("DROP TABLE message");
    EXPECT_EQ(run("messages.get_urls").message, "Database query failed: no such table: message");
    EXPECT_TRUE(runTask(provider->search("a", 10)).isEmpty());
    EXPECT_TRUE(runTask(provider->recentItems(10)).isEmpty());
}

TEST_F(MessagesProviderTest, SearchFindsRecentContactsIgnoringCase)
{
    grant();
    db->addMessage(QStringLiteral("hi"), 3 * second, false, db->addHandle("ann@example.com"));
    db->addMessage(QStringLiteral("hi"), 2 * second, false, db->addHandle("bob@example.com"));
    db->addMessage(QStringLiteral("hi"), 1 * second, false, db->addHandle("joanna@example.com", std::nullopt));
    // ANN is also found inside joanna, so two of the three contacts match, the one with the newer
    // message first.
    const QList<KorvexSearchResult> results = runTask(provider->search("ANN", 10));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].id, "ann@example.com");
    EXPECT_EQ(results[0].title, "ann@example.com");
    EXPECT_EQ(results[0].subtitle, "Message ann@example.com");
    EXPECT_EQ(results[0].iconName, "person.circle");
    EXPECT_EQ(results[0].appId, "messages");
    EXPECT_EQ(results[0].relevanceScore, 0.7);
    EXPECT_TRUE(results[0].metadata.isEmpty());
    EXPECT_EQ(results[1].id, "joanna@example.com");
    // An empty query matches every contact, and the limit of 2 cuts the three down.
    EXPECT_EQ(runTask(provider->search("", 2)).size(), 2);
}

TEST_F(MessagesProviderTest, RecentItemsAreRecentContactsStampedNow)
{
    ManualClock clock;
    const Clock *previous = Clock::install(&clock);
    grant();
    db->addMessage(QStringLiteral("hi"), 2 * second, false, db->addHandle("ann@example.com", QStringLiteral("SMS")));
    db->addMessage(QStringLiteral("hi"), 1 * second, false, db->addHandle("bob@example.com", std::nullopt));
    const QList<KorvexRecentItem> items = runTask(provider->recentItems(10));
    // Restored before the first ASSERT, which could leave the test early and keep the installed
    // clock pointing at the local one after its end.
    Clock::install(previous);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, "ann@example.com");
    EXPECT_EQ(items[0].subtitle, "SMS");
    EXPECT_EQ(items[1].subtitle, "iMessage");
    // The stamp is the time of the call, not the date of the last message.
    EXPECT_EQ(items[0].timestamp, clock.now());
    EXPECT_EQ(items[0].appId, "messages");
}

TEST_F(MessagesProviderTest, WithoutAccessSearchesAreEmptyAndAskNothing)
{
    db->addMessage(QStringLiteral("hi"), second, false, db->addHandle("ann@example.com"));
    EXPECT_TRUE(runTask(provider->search("ann", 10)).isEmpty());
    EXPECT_TRUE(runTask(provider->recentItems(10)).isEmpty());
    // A matching message exists, so the empty lists come from the missing access. Unlike the link
    // commands, search and recent items do not ask for it.
    EXPECT_EQ(startFolders.size(), 0);
}
} // namespace
