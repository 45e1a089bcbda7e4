#pragma once

#include "platform/Error.h"

/// A failure of an enterprise sign-in attempt; the message is the text shown to the user.
class SSOError : public FolivoError
{
public:
    enum class Kind {
        /// The server answered with an error; the message is its description.
        serverError,
        /// The browser never came back.
        noCallback,
        /// The answer could not be read, or contradicts its own token.
        invalidCallback,
        /// The answer belongs to another attempt.
        stateMismatch,
        /// The answer carries no token.
        missingToken,
        /// A re-authentication signed in another user than the one whose session the service holds.
        differentUser,
    };

    /// serverMessage is the text of serverError and is ignored by the other kinds.
    explicit SSOError(Kind kind, const QString &serverMessage = {});

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
