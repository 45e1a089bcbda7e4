// The presence members of CollaborationService: following who is in the open shared document, the heartbeat,
// and the typing, caret and selection reports. Every backend failure here is dropped: presence is a hint.

#include "app/collaboration/CollaborationService.h"

#include "app/backend/ConvexSharing.h"

#include <QPointer>

namespace {
using PresenceStream = AsyncStream<QList<CollaboratorPresence>>;

/// Runs one presence message to its end and drops its failure.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> call)
{
    try {
        co_await std::move(call);
    } catch (...) {
    }
}

/// Ends a stream someone may be waiting on: the waiting listener wakes with no value and stops.
void endStream(std::shared_ptr<PresenceStream> &stream)
{
    if (!stream)
        return;
    *stream = PresenceStream::make().first;
    // Drops this reference only; followPresence holds its own copy, so the object outlives the
    // wait it is ending.
    stream.reset();
}
} // namespace

// Also serves as a restart: stopPresence comes first because it leaves the previous document and
// clears the id that is set next. begin() then gives this run its own token, which followPresence
// and beat check after each wait.
void CollaborationService::startPresence(const QString &documentId)
{
    stopPresence();
    setCurrentDocumentId(documentId);
    const CancellationToken run = m_presenceRun.begin();
    if (m_convexService) {
        m_presenceStream =
            std::make_shared<PresenceStream>(ConvexSharing::subscribeToPresence(*m_convexService, documentId));
        followPresence(m_presenceStream, run);
    }
    beat(documentId, run);
    sendPresence(documentId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void CollaborationService::stopPresence()
{
    // The run is cancelled before its stream ends, so the listener that wakes finds its token
    // cancelled, and a heartbeat still in flight schedules no successor.
    m_presenceRun.cancel();
    endStream(m_presenceStream);
    m_heartbeatDelay.cancel();
    m_typingDelay.cancel();
    m_cursorDelay.cancel();
    m_selectionDelay.cancel();
    setIsCurrentlyTyping(false);
    if (m_currentDocumentId) {
        // The leave message needs the id, so it is sent before the id is cleared.
        if (m_convexService)
            ignoringFailure(ConvexSharing::leavePresence(*m_convexService, *m_currentDocumentId));
        setCurrentDocumentId(std::nullopt);
    }
    setActivePresence({});
    // The content listener ends too, and the document is no longer held for being shown; an edit waiting to be sent
    // still goes out.
    m_contentDocumentId.clear();
    m_contentRun.cancel();
    if (m_contentStream) {
        *m_contentStream = AsyncStream<DocumentContentUpdate>::make().first;
        m_contentStream.reset();
    }
    setLastKnownVersion(0);
}

// The stream is held by value because stopPresence drops the member's reference while this
// coroutine may still be waiting on it.
QCoro::Task<void> CollaborationService::followPresence(std::shared_ptr<PresenceStream> stream,
                                                       CancellationToken cancelled)
{
    QPointer<CollaborationService> self(this);
    try {
        for (;;) {
            std::optional<QList<CollaboratorPresence>> list = co_await stream->next();
            // No value means the stream ended; a null self means the service was destroyed during
            // the wait; a cancelled token means a stop or restart, whose list must not be
            // overwritten.
            if (!list || !self || cancelled.isCancelled())
                co_return;
            setActivePresence(*list);
        }
    } catch (...) {
        // A failed stream ends the listener; the list stays as last delivered until presence stops.
    }
}

// Sends one heartbeat and schedules the next only once the call has ended, so calls of one run
// don't overlap and beats start heartbeatPause plus the call's duration apart. A failed beat
// doesn't break the chain.
QCoro::Task<void> CollaborationService::beat(QString documentId, CancellationToken cancelled)
{
    QPointer<CollaborationService> self(this);
    GatewayPointer service = m_convexService;
    if (!service || cancelled.isCancelled())
        co_return;
    co_await ignoringFailure(ConvexSharing::heartbeat(*service, documentId));
    // A stop during the call must not lead to a new delay: it would replace the one belonging to a
    // newer run.
    if (!self || !service || cancelled.isCancelled())
        co_return;
    m_heartbeatDelay = m_delayClock->schedule(heartbeatPause, [this, documentId, cancelled] { beat(documentId, cancelled); });
}

void CollaborationService::sendPresence(QString documentId, std::optional<qint64> cursor,
                                        std::optional<qint64> selectionStart, std::optional<qint64> selectionEnd,
                                        std::optional<bool> isTyping)
{
    if (m_convexService)
        ignoringFailure(ConvexSharing::updatePresence(*m_convexService, documentId, cursor, selectionStart,
                                                      selectionEnd, isTyping));
}

// Reports typing once per burst: three quick keystrokes send a single true, and each restarts the
// timer; typingTimeout after the last one, stopTyping sends a single false.
void CollaborationService::userDidType()
{
    if (!m_currentDocumentId)
        return;
    m_typingDelay.cancel();
    if (!m_isCurrentlyTyping) {
        setIsCurrentlyTyping(true);
        sendPresence(*m_currentDocumentId, std::nullopt, std::nullopt, std::nullopt, true);
    }
    m_typingDelay = m_delayClock->schedule(typingTimeout, [this] { stopTyping(); });
}

QCoro::Task<void> CollaborationService::stopTyping()
{
    if (!m_currentDocumentId || !m_isCurrentlyTyping)
        co_return;
    // Cleared before the await, so a second call returns at the guard and a keystroke meanwhile
    // starts a new burst.
    setIsCurrentlyTyping(false);
    if (m_convexService)
        co_await ignoringFailure(ConvexSharing::updatePresence(*m_convexService, *m_currentDocumentId, std::nullopt,
                                                               std::nullopt, std::nullopt, false));
}

void CollaborationService::updateCursorPosition(qint64 position)
{
    if (!m_currentDocumentId)
        return;
    // Id and position are fixed when the caret moves, not when the delay fires; stopPresence
    // cancels the delay.
    m_cursorDelay = m_delayClock->schedule(caretReportDelay, [this, documentId = *m_currentDocumentId, position] {
        sendPresence(documentId, position, std::nullopt, std::nullopt, std::nullopt);
    });
}

void CollaborationService::updateSelection(qint64 start, qint64 end)
{
    if (!m_currentDocumentId)
        return;
    // Uses its own delay, so a selection report doesn't displace a waiting caret report.
    m_selectionDelay = m_delayClock->schedule(selectionReportDelay, [this, documentId = *m_currentDocumentId, start, end] {
        sendPresence(documentId, std::nullopt, start, end, std::nullopt);
    });
}

void CollaborationService::setActivePresence(const QList<CollaboratorPresence> &value)
{
    if (value == m_activePresence)
        return;
    m_activePresence = value;
    Q_EMIT activePresenceChanged();
}

void CollaborationService::setCurrentDocumentId(const std::optional<QString> &value)
{
    // Switching from document a to b signals twice, as stopPresence first sets nullopt: a,
    // nullopt, b.
    if (value == m_currentDocumentId)
        return;
    m_currentDocumentId = value;
    Q_EMIT currentDocumentIdChanged();
}

void CollaborationService::setIsCurrentlyTyping(bool value)
{
    if (value == m_isCurrentlyTyping)
        return;
    m_isCurrentlyTyping = value;
    Q_EMIT isCurrentlyTypingChanged();
}
