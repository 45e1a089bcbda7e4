#pragma once

#include "platform/Error.h"

/// A failure of a backend function or of the protocol, reported to the caller with this message. Nothing
/// a failed call started is kept.
class BackendError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
