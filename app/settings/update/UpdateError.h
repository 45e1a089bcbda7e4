#pragma once

#include "platform/Error.h"

/// A failure of the self-update; its message is the text the Updates card shows.
class UpdateError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
