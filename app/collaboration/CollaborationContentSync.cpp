// The text of the open shared document, sent and received whole. Every send names the version its edit was
// made on; a text stored elsewhere meanwhile is merged three-way with the user's edit (see TextMerge), shown,
// and sent again. A failed send stays pending and is tried again, so no edit is dropped.

#include "app/collaboration/CollaborationService.h"

#include "app/backend/ConvexServiceError.h"
#include "app/backend/ConvexSharing.h"
#include "app/collaboration/TextMerge.h"
#include "platform/backend/BackendClientError.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {
using ContentStream = AsyncStream<DocumentContentUpdate>;
/// The backend's answer to a text of a user who may not write the document (any more) or of a document that is
/// gone: sending it again will not help.
const QString editRefusal = QStringLiteral("The document was not found or you may not edit it.");
} // namespace

void CollaborationService::startContentSync(const QString &documentId, const QString &shownText,
                                            qint64 shownVersion)
{
    const CancellationToken run = m_contentRun.begin();
    if (m_contentStream) {
        *m_contentStream = ContentStream::make().first;
        m_contentStream.reset();
    }
    m_contentDocumentId = documentId;
    m_base = {shownText, shownVersion};
    m_latestRemote.reset();
    setLastKnownVersion(shownVersion);
    if (!m_convexService)
        return;
    m_contentStream =
        std::make_shared<ContentStream>(ConvexSharing::subscribeToDocumentContent(*m_convexService, documentId));
    followContent(m_contentStream, run);
}

QCoro::Task<void> CollaborationService::followContent(std::shared_ptr<ContentStream> stream,
                                                      CancellationToken cancelled)
{
    QPointer<CollaborationService> self(this);
    try {
        for (;;) {
            std::optional<DocumentContentUpdate> update = co_await stream->next();
            if (!update || !self || cancelled.isCancelled())
                co_return;
            receiveContent({update->content, update->version});
        }
    } catch (...) {
        // A failed stream ends the listener; the text stays as last received.
    }
}

void CollaborationService::receiveContent(const AgreedText &update)
{
    if (update.version <= m_base.version)
        return; // not newer than the text the editor shows
    if (m_sendInFlight) {
        // The send's answer decides: it is refused when this text came first, and merged then.
        m_latestRemote = update;
        return;
    }
    if (m_hasPendingLocalChanges) {
        const QString merged = mergeThreeWay(m_base.text, m_pendingText, update.text);
        m_base = {update.text, update.version};
        m_pendingText = merged;
        showInEditor(merged, update.version);
        // A send that waits for its retry (refused for this newer text, or lost) goes now: the backend is there.
        resendNow();
        return;
    }
    m_base = {update.text, update.version};
    if (m_lastSentContent && update.text == *m_lastSentContent) {
        setLastKnownVersion(update.version); // the user's own text coming back
        return;
    }
    showInEditor(update.text, update.version);
}

bool CollaborationService::takeFetchedContent(const QString &documentId, const QString &text, qint64 version)
{
    if (documentId != m_contentDocumentId || m_hasPendingLocalChanges || m_sendInFlight || version < m_base.version)
        return false;
    m_base = {text, version};
    setLastKnownVersion(version);
    return true;
}

void CollaborationService::showInEditor(const QString &text, qint64 version)
{
    setLastKnownVersion(version);
    if (!m_onRemoteContentUpdate)
        return;
    m_applyingRemoteContent = true;
    m_onRemoteContentUpdate(text, version);
    m_applyingRemoteContent = false;
}

void CollaborationService::sendContentUpdate(const QString &documentId, const QString &text,
                                             const std::optional<QString> &title)
{
    if (m_applyingRemoteContent || documentId != m_contentDocumentId)
        return;
    m_pendingText = text;
    m_pendingTitle = title;
    setHasPendingLocalChanges(true);
    if (!m_sendInFlight)
        m_contentSendDelay = m_delayClock->schedule(contentSendDelay, [this] { flushContent(); });
}

QCoro::Task<void> CollaborationService::flushContent()
{
    QPointer<CollaborationService> self(this);
    GatewayPointer service = m_convexService;
    if (!m_hasPendingLocalChanges || m_sendInFlight)
        co_return;
    if (!service) {
        scheduleResend();
        co_return;
    }
    const QString text = m_pendingText;
    const quint64 generation = m_contentGeneration;
    m_sendInFlight = true;
    m_lastSentContent = text;
    m_latestRemote.reset();
    bool changedElsewhere = false;
    bool refused = false;
    std::optional<qint64> stored;
    try {
        stored = co_await ConvexSharing::updateSharedContent(*service, m_contentDocumentId, text, m_base.version,
                                                             m_pendingTitle);
    } catch (const ConvexServiceError &error) {
        changedElsewhere = error.kind() == ConvexServiceError::Kind::documentChangedElsewhere;
    } catch (const BackendClientError &error) {
        refused = error.message() == editRefusal;
    } catch (...) {
    }
    if (!self)
        co_return;
    m_sendInFlight = false;
    if (generation != m_contentGeneration)
        co_return; // the waiting text was handed over or dropped meanwhile
    if (refused) {
        refuse();
        co_return;
    }
    if (stored) {
        m_resendDelay = firstResendDelay;
        setHasUnsentChanges(false);
        m_base = {text, *stored};
        setLastKnownVersion(*stored);
        if (m_pendingText == text)
            setHasPendingLocalChanges(false);
        else
            m_contentSendDelay = m_delayClock->schedule(contentSendDelay, [this] { flushContent(); });
        if (m_latestRemote)
            receiveContent(*std::exchange(m_latestRemote, std::nullopt));
        co_return;
    }
    if (changedElsewhere && m_latestRemote && m_latestRemote->version > m_base.version) {
        receiveContent(*std::exchange(m_latestRemote, std::nullopt)); // merges the edit into the newer text
        m_contentSendDelay = m_delayClock->schedule(std::chrono::milliseconds(0), [this] { flushContent(); });
        co_return;
    }
    // Offline, refused, or the newer text has not arrived yet: the edit waits and is tried again, at once
    // when the newer text comes and merges into it.
    scheduleResend();
}

void CollaborationService::scheduleResend()
{
    setHasUnsentChanges(true);
    m_contentSendDelay = m_delayClock->schedule(m_resendDelay, [this] { flushContent(); });
    m_resendDelay = std::min(m_resendDelay * 2, longestResendDelay);
}

void CollaborationService::resendNow()
{
    if (!m_hasUnsentChanges || m_sendInFlight)
        return;
    m_resendDelay = firstResendDelay;
    m_contentSendDelay.cancel();
    flushContent();
}

QCoro::Task<void> CollaborationService::sendWaiting()
{
    QPointer<CollaborationService> self(this);
    if (m_hasPendingLocalChanges && !m_sendInFlight) {
        m_contentSendDelay.cancel();
        co_await flushContent();
    }
    while (self && self->m_sendInFlight)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

std::optional<CollaborationService::UnsentText> CollaborationService::takeWaitingText()
{
    if (!m_hasPendingLocalChanges)
        return std::nullopt;
    UnsentText waiting{m_contentDocumentId, m_pendingText, m_pendingTitle};
    dropWaitingText();
    return waiting;
}

void CollaborationService::dropWaitingText()
{
    ++m_contentGeneration;
    m_contentSendDelay.cancel();
    m_sendInFlight = false;
    m_latestRemote.reset();
    m_resendDelay = firstResendDelay;
    setHasPendingLocalChanges(false);
    setHasUnsentChanges(false);
}

void CollaborationService::refuse()
{
    // The waiting text is the newest the user wrote; the refused one was an earlier state of it.
    const UnsentText refused{m_contentDocumentId, m_pendingText, m_pendingTitle};
    dropWaitingText();
    Q_EMIT sendRefused(refused);
    loadSharedDocuments();
}

void CollaborationService::setLastKnownVersion(qint64 value)
{
    if (value == m_lastKnownVersion)
        return;
    m_lastKnownVersion = value;
    Q_EMIT lastKnownVersionChanged();
}

void CollaborationService::setHasPendingLocalChanges(bool value)
{
    if (value == m_hasPendingLocalChanges)
        return;
    m_hasPendingLocalChanges = value;
    Q_EMIT hasPendingLocalChangesChanged();
}

void CollaborationService::setHasUnsentChanges(bool value)
{
    if (value == m_hasUnsentChanges)
        return;
    m_hasUnsentChanges = value;
    Q_EMIT hasUnsentChangesChanged();
}
