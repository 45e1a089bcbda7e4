#pragma once

#include "platform/Error.h"

/// A PDF that could not be made or saved; the message says why.
class PDFServiceError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
