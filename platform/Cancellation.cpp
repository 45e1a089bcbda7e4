/*
 * Cancels superseded work through a flag that copies of a token share.
 */
#include "platform/Cancellation.h"

#include "platform/Error.h"

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken LatestRequest::begin()
{
    // Must precede the reassignment, which drops the old flag.
    m_current.cancel();
    m_current = CancellationToken();
    return m_current;
}

void LatestRequest::cancel()
{
    m_current.cancel();
}
