/*
 * Pins three small contracts of the message types: the wording of errors, what makes two contacts
 * equal, and how sending and opening fail where Messages is absent. Tasks are run to their end
 * through runTask, so an error thrown inside one surfaces at that call and is caught there.
 */
#include "CommandMessages/MessageError.h"
#include "CommandMessages/MessageRecords.h"
#include "CommandMessages/iMessageSender.h"

#include "tests/support/RunTask.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
TEST(MessageErrorText, CarriesItsPayloadUnchanged)
{
    EXPECT_EQ(MessageError::queryFailed("no such table: message").message(),
              "Database query failed: no such table: message");
    // A null detail leaves just the prefix with its trailing space.
    EXPECT_EQ(MessageError::queryFailed(QString()).message(), "Database query failed: ");
    EXPECT_EQ(MessageError(MessageError::Kind::noURLsFound).message(), "No URLs found in recent messages");
    EXPECT_EQ(MessageError(MessageError::Kind::accessibilityPermissionRequired).message(),
              QString::fromUtf8("Accessibility permission required. Please enable Folivo in System Settings \u2192 "
                                "Privacy & Security \u2192 Accessibility, then try again."));
}

TEST(MessageContactIdentity, AnAbsentNameDiffersFromAnEqualOne)
{
    // Both contacts show the same name(), but an absent stored name still counts as different from
    // an equal one, so the set below keeps two entries.
    const MessageContact bare{"+15550100", std::nullopt, "iMessage"};
    const MessageContact named{"+15550100", QStringLiteral("+15550100"), "iMessage"};
    EXPECT_NE(bare, named);
    EXPECT_EQ(bare.name(), named.name());
    EXPECT_EQ((QSet<MessageContact>{bare, named}).size(), 2);
}

TEST(MessagesSenderHere, SaysMessagesIsMissing)
{
    iMessageSender sender;
    try {
        // Reaching FAIL() means that nothing was thrown; the handler then checks both the kind and
        // the text.
        runTask(sender.send("+15550100", "hello; rm -rf ~"));
        FAIL();
    } catch (const MessageError &error) {
        EXPECT_EQ(error.kind(), MessageError::Kind::sendFailed);
        EXPECT_EQ(error.message(), "Failed to send message: Messages is not available on this system.");
    }
    // Opening gives the bare reason, without the "Failed to send message: " that sending puts
    // before it.
    try {
        runTask(sender.openConversation("+15550100"));
        FAIL();
    } catch (const FolivoError &error) {
        EXPECT_EQ(error.message(), "Messages is not available on this system.");
    }
    try {
        runTask(sender.openMessages());
        FAIL();
    } catch (const FolivoError &error) {
        EXPECT_EQ(error.message(), "Messages is not available on this system.");
    }
}
} // namespace
