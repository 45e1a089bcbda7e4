#pragma once

#include "platform/Error.h"

/// A failure of the local model store: it cannot be opened, read or saved.
class StoreError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
