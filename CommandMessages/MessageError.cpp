/*
 * Keeps the user's text for each kind of message error and builds errors from it. Kinds without a
 * payload go through the public constructor, which looks up a complete text; queryFailed() and
 * sendFailed() look up a prefix and append the reason. Both ways end in the private constructor,
 * which sets text and kind together.
 */
#include "CommandMessages/MessageError.h"

namespace {
QString fixedText(MessageError::Kind kind)
{
    using Kind = MessageError::Kind;
    switch (kind) {
    case Kind::accessDenied:
        return QStringLiteral("Access to Messages database denied. Please grant permission.");
    case Kind::databaseOpenFailed:
        return QStringLiteral("Failed to open Messages database");
    case Kind::scriptCreationFailed:
        return QStringLiteral("Failed to create AppleScript");
    case Kind::contactNotFound:
        return QStringLiteral("Contact not found");
    case Kind::noURLsFound:
        return QStringLiteral("No URLs found in recent messages");
    case Kind::automationPermissionRequired:
        return QStringLiteral("Automation permission required. Please allow Folivo to control Messages in System "
                              "Settings > Privacy & Security > Automation.");
    case Kind::invalidRecipient:
        return QStringLiteral("Invalid recipient format. Please provide a valid phone number or email address.");
    case Kind::accessibilityPermissionRequired:
        return QString::fromUtf8("Accessibility permission required. Please enable Folivo in System Settings \u2192 "
                                 "Privacy & Security \u2192 Accessibility, then try again.");
    // This text and the next end in a space because the reason follows directly: "disk full" gives
    // "Database query failed: disk full".
    case Kind::queryFailed:
        return QStringLiteral("Database query failed: ");
    case Kind::sendFailed:
        return QStringLiteral("Failed to send message: ");
    }
    // Reached only by a value outside the enumerators; a new kind without its own case would get
    // this empty text.
    return QString();
}
} // namespace

MessageError::MessageError(Kind kind) : MessageError(kind, fixedText(kind)) {}

MessageError MessageError::queryFailed(const QString &reason)
{
    return MessageError(Kind::queryFailed, fixedText(Kind::queryFailed) + reason);
}

MessageError MessageError::sendFailed(const QString &reason)
{
    return MessageError(Kind::sendFailed, fixedText(Kind::sendFailed) + reason);
}
