#pragma once

#include "platform/Error.h"

/// A failure to get the backend's credentials from the sign-in service.
class ClerkAuthError : public FolivoError
{
public:
    enum class Kind { tokenRetrievalFailed, clerkNotLoaded, noActiveSession, signInTimeout };

    /// detail completes the text of tokenRetrievalFailed and is ignored by the other kinds.
    explicit ClerkAuthError(Kind kind, const QString &detail = {});

    /// Which failure it is.
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
