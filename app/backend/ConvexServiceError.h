#pragma once

#include "platform/Error.h"

/// A failure of the backend service layer itself (the backend client's own failures are BackendClientError).
class ConvexServiceError : public FolivoError
{
public:
    enum class Kind { timeout, notAuthenticated, invalidResponse, documentChangedElsewhere, documentDeletedElsewhere };

    explicit ConvexServiceError(Kind kind);

    /// Which failure it is.
    Kind kind() const { return m_kind; }
    /// Whether a call's failure says its session is not accepted: not signed in here, or refused by the backend
    /// (signed out elsewhere, or its token no longer valid). The user must sign in again.
    static bool isSessionRefusal(const QString &failure);

private:
    Kind m_kind;
};
