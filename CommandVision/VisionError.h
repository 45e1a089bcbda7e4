#pragma once

#include "platform/Error.h"

/// Why a picture could not be described; the message is the kind's fixed text.
class VisionError : public FolivoError
{
public:
    enum class Kind { encodingFailed, analysisFailed, noLLMService, invalidResponse };

    explicit VisionError(Kind kind) : FolivoError(text(kind)), m_kind(kind) {}

    Kind kind() const { return m_kind; }
    static QString text(Kind kind);

private:
    Kind m_kind;
};
