// The texts of shared documents, sent and received whole. Each document has one replica here, the only owner of
// its text: the base agreed with the backend, the user's text while it differs from the base, and the send on its
// way. Every writer hands its text to the replica, every text the backend holds (a subscription, a fetch, the
// documents list, a send's answer) arrives as "the backend holds version v with text t", and only the replica asks
// for the body file and the store record to follow (textChanged, versionAgreed). A text never goes out for another
// document than the one it was written in, nor on another document's version. Every send names the version its
// edit was made on; a text stored elsewhere meanwhile is merged three-way with the user's edit (see TextMerge) and
// sent again. A failed send stays pending and is tried again, offline too, so no edit is dropped.

#include "app/collaboration/CollaborationService.h"

#include "app/backend/ConvexServiceError.h"
#include "app/backend/ConvexSharing.h"
#include "app/collaboration/TextMerge.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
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
/// What the backend's answers to a send begin with when it refuses the text itself (its length, its title, the
/// owner's storage past its limit): the same text will never be taken.
const QString tooLongRefusal = QStringLiteral("The document is too long.");
const QString argumentRefusal = QStringLiteral("documents:updateSharedContent: ");
const QString storageRefusal = QStringLiteral("Storage limit reached: ");

/// What became of a send.
enum class SendAnswer { stored, changedElsewhere, refusedForRights, refusedForGood, lost };

SendAnswer answerOf(const QString &failure)
{
    if (failure == editRefusal)
        return SendAnswer::refusedForRights;
    if (failure == tooLongRefusal || failure.startsWith(argumentRefusal) || failure.startsWith(storageRefusal))
        return SendAnswer::refusedForGood;
    return SendAnswer::lost;
}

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
    if (!holdsUnsentText(documentId) && m_unsentTextHandOver)
        m_unsentTextHandOver(documentId);
    SharedText *shared = sharedText(documentId);
    if (!shared)
        return;
    if (shared->baseUnknown && update.version == shared->base.version) {
        learnBase(documentId, *shared, update.text);
        return;
    }
    if (update.version <= shared->base.version)
        return; // not newer than the text the edit was made on
    if (isAnswering(*shared) || shared->merging) {
        // The send's answer decides (it is refused when this text came first, and merged then), or the merge on its
        // way takes the newest text next.
        if (!shared->latestRemote || update.version > shared->latestRemote->version)
            shared->latestRemote = update;
        return;
    }
    if (shared->inFlight) {
        // A send whose answer was lost. Only the first newer text after it can be its own text: a later one equal to
        // it is someone else's, who went back to it.
        if (shared->inFlight->text == update.text) {
            // The user's own text coming back: the base moves on to it. Merged as someone else's, the words typed
            // since would be inserted twice.
            shared->inFlight.reset();
            agree(documentId, *shared, update);
            if (shared->waiting == update.text)
                shared->waiting.reset();
            updateWaitingFlags();
            if (shared->waiting)
                schedule(documentId, contentSendDelay);
            return;
        }
        // Whether it landed under this text decides what the user's text is merged from: it goes again first, and
        // its answer (the version it was stored at, or a refusal) comes before this text is taken.
        if (!shared->latestRemote || update.version > shared->latestRemote->version)
            shared->latestRemote = update;
        sendNow(documentId);
        return;
    }
    if (shared->waiting && shared->baseUnknown && *shared->waiting != update.text) {
        keepApart(documentId, update); // no base to merge on: the user's text is kept whole
        return;
    }
    if (shared->waiting && !shared->baseUnknown) {
        mergeInBackground(documentId, update);
        return;
    }
    shared->waiting.reset(); // the backend holds the user's text already
    agree(documentId, *shared, update);
    updateWaitingFlags();
    announceText(documentId, *shared, true);
    if (documentId == m_contentDocumentId)
        showInEditor(update.text, update.version);
}

void CollaborationService::receiveStoredText(const QString &documentId, const QString &text, qint64 version)
{
    if (holdsText(documentId))
        receiveContent(documentId, {text, version});
}

bool CollaborationService::holdsText(const QString &documentId) const
{
    return (documentId == m_contentDocumentId && !documentId.isEmpty()) || holdsUnsentText(documentId);
}

bool CollaborationService::holdsUnsentText(const QString &documentId) const
{
    const auto found = m_sharedTexts.find(documentId);
    if (found == m_sharedTexts.end())
        return false;
    const SharedText &shared = found->second;
    return shared.waiting || shared.inFlight || shared.merging;
}

void CollaborationService::announceText(const QString &documentId, const SharedText &shared, bool fromElsewhere)
{
    const bool tellReaders = fromElsewhere && documentId != m_contentDocumentId;
    // A base whose text is not known was agreed by no one here: the store keeps the versions it has.
    const qint64 agreedVersion = shared.baseUnknown ? 0 : shared.base.version;
    Q_EMIT textChanged(documentId, shared.waiting.value_or(shared.base.text), agreedVersion, tellReaders);
}

void CollaborationService::rebase(SharedText &shared, const AgreedText &base)
{
    if (shared.base.version > 0 && shared.base.version != base.version && !shared.baseUnknown)
        shared.earlier.append(shared.base);
    if (shared.earlier.size() > keptEarlierTexts)
        shared.earlier.removeFirst();
    shared.base = base;
    shared.baseUnknown = false;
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
        if (*merged == update.text)
            shared->waiting.reset();
        updateWaitingFlags();
        announceText(documentId, *shared, true);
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
    announceText(documentId, shared, true);
    if (documentId == m_contentDocumentId)
        showInEditor(update.text, update.version);
}

void CollaborationService::learnBase(const QString &documentId, SharedText &shared, const QString &text)
{
    agree(documentId, shared, {text, shared.base.version});
    if (shared.waiting == text && !shared.inFlight)
        shared.waiting.reset();
    updateWaitingFlags(); // the base is kept on disk from now on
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
    if (!holdsUnsentText(documentId) && m_unsentTextHandOver)
        m_unsentTextHandOver(documentId);
    SharedText *shared = sharedText(documentId);
    if (shared && shared->baseUnknown && (shared->waiting || shared->inFlight)) {
        receiveContent(documentId, {text, version}); // it tells the base, or is newer than it
        return false;
    }
    if (documentId != m_contentDocumentId || !shared || shared->waiting || shared->inFlight || shared->merging
        || version < shared->base.version)
        return false;
    agree(documentId, *shared, {text, version});
    announceText(documentId, *shared, false); // the editor shows it next
    return true;
}

std::optional<QString> CollaborationService::agreedText(const QString &documentId, qint64 version) const
{
    const auto found = m_sharedTexts.find(documentId);
    if (found == m_sharedTexts.end() || version <= 0)
        return std::nullopt;
    const SharedText &shared = found->second;
    if (shared.base.version == version && !shared.baseUnknown)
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
    takeEdit(documentId, sharedTextFor(documentId), text, title);
}

void CollaborationService::takeEdit(const QString &documentId, SharedText &shared, const QString &text,
                                    const std::optional<QString> &title)
{
    shared.waiting = text;
    shared.title = title;
    updateWaitingFlags();
    announceText(documentId, shared, false);
    if (shared.refusal) {
        shared.refusal.reset(); // a changed text is tried again
        Q_EMIT sendRefusalChanged(documentId, QString());
    }
    if (!isAnswering(shared))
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
    takeEdit(documentId, shared, text, title);
}

void CollaborationService::takeTextSavedBeforeSharing(const QString &documentId, const QString &text,
                                                      const std::optional<QString> &title, qint64 version)
{
    SharedText &shared = sharedTextFor(documentId);
    if (shared.waiting || shared.inFlight || shared.merging)
        return;
    const std::optional<QString> known = agreedText(documentId, version);
    rebase(shared, {known.value_or(QString()), version});
    shared.baseUnknown = !known;
    takeEdit(documentId, shared, text, title);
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
    if (!shared || (!shared->waiting && !shared->inFlight) || isAnswering(*shared) || shared->merging
        || shared->refusal)
        co_return; // a merge on its way sends when it ends; a text refused for good waits for the user's next change
    if (!service) {
        scheduleResend(documentId);
        co_return;
    }
    // A send whose answer was lost goes again as it was, on the version it was made on: the backend takes its own
    // stored text again without raising the version, or refuses it when the text moved on, and then the merge
    // decides. Only then does a newer text go.
    if (!shared->inFlight) {
        shared->inFlight = Send{Uuid::text(Uuid::random()), *shared->waiting, shared->base.version};
        updateWaitingFlags(); // its id is kept with the base
    }
    Send &send = *shared->inFlight;
    send.answering = true;
    send.attempt = ++m_sendAttempts;
    const quint64 attempt = send.attempt;
    // A send unanswered within the limit counts as lost (a half-open connection): it goes again by its id, and the
    // late answer of this attempt changes nothing.
    shared->answerLimit = m_delayClock->schedule(m_sendAnswerLimit, [this, documentId, attempt] {
        SharedText *waiting = sharedText(documentId);
        if (!waiting || !waiting->inFlight || waiting->inFlight->attempt != attempt || !waiting->inFlight->answering)
            return;
        waiting->inFlight->answering = false;
        scheduleResend(documentId);
    });
    const QString text = send.text;
    const qint64 baseVersion = send.baseVersion;
    const QString sendId = send.id;
    const quint64 generation = shared->generation;
    const std::optional<QString> title = shared->title;
    SendAnswer answer = SendAnswer::lost;
    QString failure;
    std::optional<qint64> stored;
    try {
        // A send unanswered within the limit counts as lost (a half-open connection): it goes again by its id.
        stored = co_await ConvexSharing::updateSharedContent(*service, documentId, text, baseVersion, title, sendId);
        answer = SendAnswer::stored;
    } catch (const ConvexServiceError &error) {
        failure = error.message();
        if (error.kind() == ConvexServiceError::Kind::documentChangedElsewhere)
            answer = SendAnswer::changedElsewhere;
    } catch (const BackendClientError &error) {
        failure = error.message();
        answer = answerOf(failure);
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("[Collaboration] A shared send failed unexpectedly: %1")
                      .arg(QString::fromUtf8(error.what())));
    }
    // The entry may be gone (a sign-out, after which another user's session may be open), its text handed over or
    // the send gone again meanwhile: then the answer changes nothing, not even the session's state.
    if (!self || !(shared = sharedText(documentId)) || generation != shared->generation || !shared->inFlight
        || shared->inFlight->id != sendId || shared->inFlight->attempt != attempt)
        co_return;
    if (!shared->inFlight->answering) {
        // Past its limit, and not sent again yet: an answer that says what became of it still counts, and its retry
        // is no longer needed.
        if (answer == SendAnswer::lost)
            co_return;
        shared->delay.cancel();
    }
    if (answer != SendAnswer::lost || ConvexServiceError::isSessionRefusal(failure))
        setSessionRefusal(answer == SendAnswer::lost ? failure : QString());
    shared->answerLimit.cancel();
    // An answer tells whether the text landed (the backend knows the send by its id); only a lost one leaves the send
    // to go again as it is, or its own text to come back (see receiveContent).
    if (answer != SendAnswer::lost)
        shared->inFlight.reset();
    else
        shared->inFlight->answering = false;
    if (answer == SendAnswer::refusedForRights) {
        refuse(documentId);
        co_return;
    }
    if (answer == SendAnswer::refusedForGood) {
        refuseForGood(documentId, failure.startsWith(argumentRefusal) ? failure.mid(argumentRefusal.size()) : failure);
        co_return;
    }
    if (stored) {
        shared->resendDelay = firstResendDelay;
        shared->unsent = false;
        if (*stored > shared->base.version)
            agree(documentId, *shared, {text, *stored});
        if (shared->waiting == shared->base.text)
            shared->waiting.reset();
        else if (shared->waiting)
            schedule(documentId, contentSendDelay);
        updateWaitingFlags();
        if (shared->latestRemote)
            receiveContent(documentId, *std::exchange(shared->latestRemote, std::nullopt));
        co_return;
    }
    const bool changedElsewhere = answer == SendAnswer::changedElsewhere;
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
    // Offline, or the answer was lost: the edit waits and is tried again, at once when the backend connects again
    // or a newer text comes and merges into it. Going offline changes nothing else, for the owner and others alike.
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
    if (!shared || generation != shared->generation || isAnswering(*shared) || shared->merging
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
    if (!shared || (!shared->waiting && !shared->inFlight) || isAnswering(*shared) || shared->merging)
        return;
    shared->resendDelay = firstResendDelay;
    shared->delay.cancel();
    flushContent(documentId);
}

QCoro::Task<void> CollaborationService::sendWaiting()
{
    QPointer<CollaborationService> self(this);
    for (const QString &documentId :
         documentsWhere([](const SharedText &shared) { return shared.waiting || shared.inFlight; }))
        sendNow(documentId);
    const auto sending = [&self] {
        return self && std::any_of(self->m_sharedTexts.cbegin(), self->m_sharedTexts.cend(), [](const auto &entry) {
                   return isAnswering(entry.second) || entry.second.merging;
               });
    };
    while (sending())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

CollaborationService::UnsentText CollaborationService::unsentText(const QString &documentId,
                                                                  const SharedText &shared) const
{
    // The waiting text is the newest the user wrote; a send on its way or lost is an earlier state of it.
    const QString text = shared.waiting ? *shared.waiting : shared.inFlight ? shared.inFlight->text : QString();
    const SentText sent = shared.inFlight ? SentText{shared.inFlight->id, shared.inFlight->text} : SentText{};
    return {documentId, text, shared.title, shared.base.version, shared.base.text, sent, !shared.baseUnknown};
}

QList<CollaborationService::UnsentText> CollaborationService::waitingTexts() const
{
    QList<UnsentText> waiting;
    for (const auto &[documentId, shared] : m_sharedTexts) {
        if (shared.waiting || shared.inFlight)
            waiting.append(unsentText(documentId, shared));
    }
    return waiting;
}

void CollaborationService::restoreUnsentText(const QString &documentId, const QString &text, const AgreedText &base,
                                             const SentText &sent)
{
    SharedText &shared = sharedTextFor(documentId);
    if (shared.waiting || shared.inFlight)
        return; // this session's own text is newer
    rebase(shared, base);
    if (text != base.text)
        shared.waiting = text;
    if (!sent.id.isEmpty())
        shared.inFlight = Send{sent.id, sent.text, base.version};
    updateWaitingFlags();
    sendNow(documentId);
}

QList<CollaborationService::UnsentText> CollaborationService::takeWaitingTexts()
{
    QList<UnsentText> waiting;
    for (auto &[documentId, shared] : m_sharedTexts) {
        if (!shared.waiting && !shared.inFlight)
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
    shared.answerLimit.cancel();
    shared.waiting.reset();
    shared.inFlight.reset();
    shared.merging = false;
    shared.unsent = false;
    shared.refusal.reset();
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

void CollaborationService::refuseForGood(const QString &documentId, const QString &refusal)
{
    SharedText &shared = sharedTextFor(documentId);
    // The user's text stays with its replica (held, written, kept for the next start); a text from others waiting
    // behind the send is taken now.
    shared.refusal = refusal;
    shared.unsent = false;
    shared.resendDelay = firstResendDelay;
    shared.delay.cancel();
    if (shared.waiting == shared.base.text)
        shared.waiting.reset();
    updateWaitingFlags();
    Q_EMIT sendRefusalChanged(documentId, refusal);
    if (shared.latestRemote)
        receiveContent(documentId, *std::exchange(shared.latestRemote, std::nullopt));
}

void CollaborationService::setSessionRefusal(const QString &failure)
{
    if (failure == m_sessionRefusal)
        return;
    m_sessionRefusal = failure;
    Q_EMIT sessionRefusalChanged(failure);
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
    for (auto &[documentId, shared] : m_sharedTexts) {
        waiting = waiting || shared.waiting.has_value() || shared.inFlight.has_value();
        unsent = unsent || shared.unsent;
        followUnsentBase(documentId, shared);
    }
    setHasPendingLocalChanges(waiting);
    setHasUnsentChanges(unsent);
}

void CollaborationService::followUnsentBase(const QString &documentId, SharedText &shared)
{
    // A base whose text is not known is not kept: the text is the store's unsent change until the base is learned.
    const bool differs = (shared.waiting || shared.inFlight) && !shared.baseUnknown;
    const SentText sent = unsentText(documentId, shared).sent;
    const std::pair<qint64, QString> announced{shared.base.version, sent.id};
    if (differs && shared.announcedBase != announced) {
        shared.announcedBase = announced;
        Q_EMIT unsentBaseChanged(documentId, shared.base, sent);
    } else if (!differs && shared.announcedBase) {
        shared.announcedBase.reset();
        Q_EMIT unsentBaseCleared(documentId);
    }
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
