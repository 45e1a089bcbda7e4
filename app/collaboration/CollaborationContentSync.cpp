// The texts of shared documents, sent and received whole. Each document keeps its own base, waiting text and
// send, so that a text never goes out for another document than the one it was written in, nor on another
// document's version. Every send names the version its edit was made on; a text stored elsewhere meanwhile is
// merged three-way with the user's edit (see TextMerge) and sent again. A failed send stays pending and is tried
// again, so no edit is dropped.

#include "app/collaboration/CollaborationService.h"

#include "app/backend/ConvexServiceError.h"
#include "app/backend/ConvexSharing.h"
#include "app/collaboration/TextMerge.h"
#include "platform/backend/BackendClientError.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
using ContentStream = AsyncStream<DocumentContentUpdate>;
/// The backend's answer to a text of a user who may not write the document (any more) or of a document that is
/// gone: sending it again will not help.
const QString editRefusal = QStringLiteral("The document was not found or you may not edit it.");
} // namespace

CollaborationService::SharedText *CollaborationService::sharedText(const QString &documentId)
{
    const auto found = m_sharedTexts.find(documentId);
    return found == m_sharedTexts.end() ? nullptr : &found->second;
}

CollaborationService::SharedText &CollaborationService::sharedTextFor(const QString &documentId)
{
    const auto [entry, made] = m_sharedTexts.try_emplace(documentId);
    if (made)
        entry->second.generation = ++m_contentGeneration; // never the generation of a send of a forgotten entry
    return entry->second;
}

void CollaborationService::startContentSync(const QString &documentId, const QString &shownText,
                                            qint64 shownVersion)
{
    const CancellationToken run = m_contentRun.begin();
    if (m_contentStream) {
        *m_contentStream = ContentStream::make().first;
        m_contentStream.reset();
    }
    if (m_contentDocumentId != documentId)
        sendNow(m_contentDocumentId);
    m_contentDocumentId = documentId;
    SharedText &shared = sharedTextFor(documentId);
    if (!shared.waiting)
        rebase(shared, trustedBase(documentId, {shownText, shownVersion}));
    setLastKnownVersion(shared.base.version);
    if (!m_convexService)
        return;
    m_contentStream =
        std::make_shared<ContentStream>(ConvexSharing::subscribeToDocumentContent(*m_convexService, documentId));
    followContent(documentId, m_contentStream, run);
}

QCoro::Task<void> CollaborationService::followContent(QString documentId, std::shared_ptr<ContentStream> stream,
                                                      CancellationToken cancelled)
{
    QPointer<CollaborationService> self(this);
    try {
        for (;;) {
            std::optional<DocumentContentUpdate> update = co_await stream->next();
            if (!update || !self || cancelled.isCancelled())
                co_return;
            receiveContent(documentId, {update->content, update->version});
        }
    } catch (...) {
        // A failed stream ends the listener; the text stays as last received.
    }
}

void CollaborationService::receiveContent(const QString &documentId, const AgreedText &update)
{
    SharedText *shared = sharedText(documentId);
    if (!shared || update.version <= shared->base.version)
        return; // not newer than the text the edit was made on
    if (shared->sending || shared->merging) {
        // The send's answer decides (it is refused when this text came first, and merged then), or the merge on its
        // way takes the newest text next.
        if (!shared->latestRemote || update.version > shared->latestRemote->version)
            shared->latestRemote = update;
        return;
    }
    const bool shown = documentId == m_contentDocumentId;
    // Only the first newer text after a send whose answer was lost can be that send's own text: a later one equal to
    // it is someone else's, who went back to it.
    const bool echo = shared->lastSent == update.text;
    shared->lastSent.reset();
    if (echo) {
        // The user's own text coming back (its answer lost): the base moves on to it. Merged as someone else's, the
        // words typed since would be inserted twice.
        agree(documentId, *shared, update);
        if (shared->waiting == update.text)
            shared->waiting.reset();
        updateWaitingFlags();
        return;
    }
    if (shared->waiting) {
        mergeInBackground(documentId, update);
        return;
    }
    agree(documentId, *shared, update);
    if (shown)
        showInEditor(update.text, update.version);
}

void CollaborationService::rebase(SharedText &shared, const AgreedText &base)
{
    if (shared.base.version > 0 && shared.base.version != base.version)
        shared.earlier.append(shared.base);
    if (shared.earlier.size() > keptEarlierTexts)
        shared.earlier.removeFirst();
    shared.base = base;
}

QCoro::Task<void> CollaborationService::mergeInBackground(QString documentId, AgreedText update)
{
    QPointer<CollaborationService> self(this);
    SharedText *shared = sharedText(documentId);
    shared->merging = true;
    const quint64 generation = shared->generation;
    const MergeBudget budget = m_mergeBudget;
    std::optional<QString> merged;
    QString mine;
    // A merge of long texts takes a while: it runs off the UI thread, and again if the user typed meanwhile (the
    // newer text was made on the same shown text).
    do {
        mine = *shared->waiting;
        auto merge = [base = shared->base.text, mine, theirs = update.text, budget] {
            return mergeThreeWay(base, mine, theirs, budget);
        };
        merged = co_await QtConcurrent::run(std::move(merge));
        if (!self || !(shared = sharedText(documentId)) || generation != shared->generation)
            co_return; // handed over or dropped meanwhile
    } while (shared->waiting && *shared->waiting != mine);
    shared->merging = false;
    if (!merged) {
        keepApart(documentId, update);
    } else {
        agree(documentId, *shared, update);
        shared->waiting = *merged;
        if (documentId == m_contentDocumentId)
            showInEditor(*merged, update.version);
    }
    afterMerge(documentId);
}

void CollaborationService::afterMerge(const QString &documentId)
{
    SharedText &shared = sharedTextFor(documentId);
    if (shared.latestRemote && shared.latestRemote->version > shared.base.version) {
        receiveContent(documentId, *std::exchange(shared.latestRemote, std::nullopt));
        return;
    }
    if (!shared.waiting)
        return;
    // A send that waits for its retry (refused for this newer text, or lost) goes now: the backend is there.
    if (shared.unsent)
        sendNow(documentId);
    else
        schedule(documentId, contentSendDelay);
}

void CollaborationService::keepApart(const QString &documentId, const AgreedText &update)
{
    SharedText &shared = sharedTextFor(documentId);
    const UnsentText mine = unsentText(documentId, shared);
    // A newer text that came during the merge is received after this one (see afterMerge), not dropped with mine.
    const std::optional<AgreedText> newer = shared.latestRemote;
    dropWaitingText(shared);
    shared.latestRemote = newer;
    agree(documentId, shared, update);
    updateWaitingFlags();
    Q_EMIT keptApart(mine);
    if (documentId == m_contentDocumentId)
        showInEditor(update.text, update.version);
}

void CollaborationService::agree(const QString &documentId, SharedText &shared, const AgreedText &base)
{
    rebase(shared, base);
    if (documentId == m_contentDocumentId)
        setLastKnownVersion(base.version);
    Q_EMIT versionAgreed(documentId, base.version);
}

bool CollaborationService::takeFetchedContent(const QString &documentId, const QString &text, qint64 version)
{
    SharedText *shared = sharedText(documentId);
    if (documentId != m_contentDocumentId || !shared || shared->waiting || shared->sending || shared->merging
        || version < shared->base.version)
        return false;
    agree(documentId, *shared, {text, version});
    return true;
}

std::optional<QString> CollaborationService::agreedText(const QString &documentId, qint64 version) const
{
    const auto found = m_sharedTexts.find(documentId);
    if (found == m_sharedTexts.end() || version <= 0)
        return std::nullopt;
    const SharedText &shared = found->second;
    if (shared.base.version == version)
        return shared.base.text;
    for (const AgreedText &earlier : shared.earlier) {
        if (earlier.version == version)
            return earlier.text;
    }
    return std::nullopt;
}

CollaborationService::AgreedText CollaborationService::trustedBase(const QString &documentId,
                                                                   const AgreedText &base) const
{
    // A body file that missed a merge made for a document not shown holds another text than the one agreed at its
    // version: an edit of it counts as made on no known version, so that its send is refused and merged with the
    // stored text instead of replacing it.
    const std::optional<QString> agreed = agreedText(documentId, base.version);
    if (agreed && *agreed != base.text)
        return {base.text, 0};
    return base;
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
    SharedText &shared = sharedTextFor(documentId);
    shared.waiting = text;
    shared.title = title;
    updateWaitingFlags();
    if (!shared.sending)
        schedule(documentId, contentSendDelay);
}

void CollaborationService::sendText(const QString &documentId, const QString &text,
                                    const std::optional<QString> &title, const AgreedText &base)
{
    SharedText &shared = sharedTextFor(documentId);
    const AgreedText made = trustedBase(documentId, base);
    // The writer's base counts unless this session agreed that very text at a newer version.
    const bool knownNewer = shared.base.text == made.text && shared.base.version >= made.version;
    if (!shared.waiting && !knownNewer)
        rebase(shared, made);
    shared.waiting = text;
    shared.title = title;
    updateWaitingFlags();
    if (!shared.sending)
        schedule(documentId, contentSendDelay);
}

void CollaborationService::schedule(const QString &documentId, std::chrono::milliseconds delay)
{
    sharedTextFor(documentId).delay = m_delayClock->schedule(delay, [this, documentId] { flushContent(documentId); });
}

QCoro::Task<void> CollaborationService::flushContent(QString documentId)
{
    QPointer<CollaborationService> self(this);
    GatewayPointer service = m_convexService;
    SharedText *shared = sharedText(documentId);
    if (!shared || !shared->waiting || shared->sending || shared->merging)
        co_return; // a merge on its way sends when it ends
    if (!service) {
        scheduleResend(documentId);
        co_return;
    }
    const QString text = *shared->waiting;
    const quint64 generation = shared->generation;
    shared->sending = true;
    shared->lastSent = text;
    shared->latestRemote.reset();
    bool changedElsewhere = false;
    bool refused = false;
    std::optional<qint64> stored;
    try {
        stored = co_await ConvexSharing::updateSharedContent(*service, documentId, text, shared->base.version,
                                                             shared->title);
    } catch (const ConvexServiceError &error) {
        changedElsewhere = error.kind() == ConvexServiceError::Kind::documentChangedElsewhere;
    } catch (const BackendClientError &error) {
        refused = error.message() == editRefusal;
    } catch (...) {
    }
    // The entry may be gone (a sign-out) or its text handed over meanwhile: then the answer changes nothing.
    if (!self || !(shared = sharedText(documentId)) || generation != shared->generation)
        co_return;
    shared->sending = false;
    // An answer tells whether the text landed; only a lost one leaves its own text to come back (see receiveContent).
    if (stored || changedElsewhere || refused)
        shared->lastSent.reset();
    if (refused) {
        refuse(documentId);
        co_return;
    }
    if (stored) {
        shared->resendDelay = firstResendDelay;
        shared->unsent = false;
        agree(documentId, *shared, {text, *stored});
        if (shared->waiting == text)
            shared->waiting.reset();
        else
            schedule(documentId, contentSendDelay);
        updateWaitingFlags();
        if (shared->latestRemote)
            receiveContent(documentId, *std::exchange(shared->latestRemote, std::nullopt));
        co_return;
    }
    if (changedElsewhere && shared->latestRemote && shared->latestRemote->version > shared->base.version) {
        shared->unsent = true; // sent again at once, merged into the newer text
        receiveContent(documentId, *std::exchange(shared->latestRemote, std::nullopt));
        co_return;
    }
    if (changedElsewhere) {
        // The subscription may never bring the newer text (the document is not open, its stream ended, or it
        // delivered the newest text already): it is read, and the edit merged into it.
        shared->unsent = true; // sent again at once, merged into the newer text
        updateWaitingFlags();
        mergeWithStored(documentId, generation, shared->base.version);
        co_return;
    }
    if (service && service->isOffline() && isOwner(documentId)) {
        handOffline();
        co_return;
    }
    // Offline, or the answer was lost: the edit waits and is tried again, at once when the backend connects again
    // or a newer text comes and merges into it.
    scheduleResend(documentId);
}

QCoro::Task<void> CollaborationService::mergeWithStored(QString documentId, quint64 generation, qint64 refusedOn)
{
    QPointer<CollaborationService> self(this);
    GatewayPointer service = m_convexService;
    std::optional<SharedDocumentContent> stored;
    try {
        if (service)
            stored = co_await ConvexSharing::getSharedDocument(*service, documentId);
    } catch (...) {
    }
    SharedText *shared = self ? sharedText(documentId) : nullptr;
    if (!shared || generation != shared->generation || shared->sending || shared->merging
        || shared->base.version != refusedOn)
        co_return; // a text received meanwhile was merged with the edit, which goes out on it
    // Nothing newer to merge with (the read failed, or the refusal came for a text not stored yet): tried again
    // after the growing pause, never in a tight loop.
    if (!stored || stored->version <= shared->base.version) {
        scheduleResend(documentId);
        co_return;
    }
    receiveContent(documentId, {stored->content, stored->version}); // merges, then sends
}

void CollaborationService::scheduleResend(const QString &documentId)
{
    SharedText &shared = sharedTextFor(documentId);
    shared.unsent = true;
    updateWaitingFlags();
    schedule(documentId, shared.resendDelay);
    shared.resendDelay = std::min(shared.resendDelay * 2, longestResendDelay);
}

QStringList CollaborationService::documentsWhere(bool (*test)(const SharedText &)) const
{
    QStringList found;
    for (const auto &[documentId, shared] : m_sharedTexts) {
        if (test(shared))
            found.append(documentId);
    }
    return found;
}

void CollaborationService::resendNow()
{
    for (const QString &documentId : documentsWhere([](const SharedText &shared) { return shared.unsent; }))
        sendNow(documentId);
}

void CollaborationService::sendNow(const QString &documentId)
{
    SharedText *shared = sharedText(documentId);
    if (!shared || !shared->waiting || shared->sending || shared->merging)
        return;
    shared->resendDelay = firstResendDelay;
    shared->delay.cancel();
    flushContent(documentId);
}

void CollaborationService::handOffline()
{
    if (!isOffline())
        return;
    QList<UnsentText> handed;
    for (auto &[documentId, shared] : m_sharedTexts) {
        if (shared.waiting && !shared.sending && isOwner(documentId)) {
            handed.append(unsentText(documentId, shared));
            dropWaitingText(shared);
        }
    }
    updateWaitingFlags();
    for (const UnsentText &text : std::as_const(handed))
        Q_EMIT handedToUpload(text);
}

QCoro::Task<void> CollaborationService::sendWaiting()
{
    QPointer<CollaborationService> self(this);
    for (const QString &documentId :
         documentsWhere([](const SharedText &shared) { return shared.waiting.has_value(); }))
        sendNow(documentId);
    const auto sending = [&self] {
        return self && std::any_of(self->m_sharedTexts.cbegin(), self->m_sharedTexts.cend(),
                                   [](const auto &entry) { return entry.second.sending || entry.second.merging; });
    };
    while (sending())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

CollaborationService::UnsentText CollaborationService::unsentText(const QString &documentId,
                                                                  const SharedText &shared) const
{
    return {documentId, shared.waiting.value_or(QString()), shared.title, shared.base.version};
}

QList<CollaborationService::UnsentText> CollaborationService::takeWaitingTexts()
{
    QList<UnsentText> waiting;
    for (auto &[documentId, shared] : m_sharedTexts) {
        if (!shared.waiting)
            continue;
        waiting.append(unsentText(documentId, shared));
        dropWaitingText(shared);
    }
    updateWaitingFlags();
    return waiting;
}

void CollaborationService::dropWaitingText(SharedText &shared)
{
    shared.generation = ++m_contentGeneration;
    shared.delay.cancel();
    shared.waiting.reset();
    shared.sending = false;
    shared.merging = false;
    shared.unsent = false;
    shared.latestRemote.reset();
    shared.resendDelay = firstResendDelay;
}

void CollaborationService::dropAllWaitingTexts()
{
    for (auto &entry : m_sharedTexts)
        dropWaitingText(entry.second);
    m_sharedTexts.clear();
    updateWaitingFlags();
}

void CollaborationService::refuse(const QString &documentId)
{
    SharedText &shared = sharedTextFor(documentId);
    // The waiting text is the newest the user wrote; the refused one was an earlier state of it.
    const UnsentText refused = unsentText(documentId, shared);
    dropWaitingText(shared);
    updateWaitingFlags();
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

void CollaborationService::updateWaitingFlags()
{
    bool waiting = false;
    bool unsent = false;
    for (const auto &[documentId, shared] : m_sharedTexts) {
        waiting = waiting || shared.waiting.has_value();
        unsent = unsent || shared.unsent;
    }
    setHasPendingLocalChanges(waiting);
    setHasUnsentChanges(unsent);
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
