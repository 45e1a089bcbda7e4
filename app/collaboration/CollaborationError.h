#pragma once

#include "platform/Error.h"

/// A failure of the collaboration service itself; the message is the text the share sheet shows. Errors
/// compare by kind.
class CollaborationError : public FolivoError
{
public:
    enum class Kind { notConfigured, notAuthenticated, permissionDenied, documentNotFound, alreadyInvited };

    explicit CollaborationError(Kind kind);

    /// Which failure it is.
    Kind kind() const { return m_kind; }
    /// Same kind.
    bool operator==(const CollaborationError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};
