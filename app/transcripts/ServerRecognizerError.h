#pragma once

#include "platform/Error.h"

/// A failure of recognition on the backend; the message is the text callers show.
class ServerRecognizerError : public FolivoError
{
public:
    enum class Kind { notConfigured, rateLimited, failed };

    ServerRecognizerError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    /// Which failure it is: notConfigured lets the automatic choice fall back to this computer.
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
