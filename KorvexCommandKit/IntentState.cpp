/*
 * Turns a request's progress into display text; a completed or error state with an empty message
 * still yields a string, not none.
 */
#include "KorvexCommandKit/IntentState.h"

std::optional<QString> IntentState::displayText() const
{
    switch (m_kind) {
    case Kind::understanding:
        return QStringLiteral("Understanding...");
    case Kind::executing:
        return QStringLiteral("Running ") + m_payload + QStringLiteral("...");
    case Kind::completed:
    case Kind::error:
        return m_payload;
    case Kind::idle:
        break;
    }
    return std::nullopt;
}
