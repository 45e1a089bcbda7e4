#pragma once

#include "platform/Error.h"

/// The error of every Messages operation, with its text for the user.
class MessageError : public FolivoError
{
public:
    enum class Kind {
        queryFailed,
        sendFailed,
        accessDenied,
        databaseOpenFailed,
        scriptCreationFailed,
        contactNotFound,
        noURLsFound,
        automationPermissionRequired,
        invalidRecipient,
        accessibilityPermissionRequired,
    };

    /// "Database query failed: " and the database's own message.
    static MessageError queryFailed(const QString &reason);
    /// "Failed to send message: " and why.
    static MessageError sendFailed(const QString &reason);
    /// One of the kinds without a payload.
    explicit MessageError(Kind kind);

    Kind kind() const { return m_kind; }

private:
    MessageError(Kind kind, QString message) : FolivoError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};
