#pragma once

#include "platform/Error.h"

/// A failure of processing a transcript; the message is the text the options sheet shows.
class TranscriptProcessingError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
