#pragma once

#include "platform/Error.h"

/// A failure of a backend call as the client sees it: the backend function's own error message, a lost
/// connection, a refused session, or a result that does not decode into the type asked for.
class BackendClientError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
