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

private:
    Kind m_kind;
};
