#pragma once

#include "platform/Error.h"

/// Why the screen could not be captured; the message is the kind's fixed text.
class ScreenCaptureError : public FolivoError
{
public:
    enum class Kind { noActiveWindow, captureFailed, encodingFailed, permissionDenied };

    explicit ScreenCaptureError(Kind kind) : FolivoError(text(kind)), m_kind(kind) {}

    Kind kind() const { return m_kind; }
    static QString text(Kind kind);

private:
    Kind m_kind;
};
