// The roads of shared documents' texts: one owner of each shared document's text, the collaboration service's
// replica. Whoever writes a shared document hands the text to it, online or offline, owner or not; the replica alone
// has its body file written and its store record follow the version agreed with the backend.

#include "app/state/WaitingRecords.h"
#include "app/state/AppState.h"

#include "Models/Document.h"
#include "app/backend/DocumentResponses.h"
#include "app/collaboration/CollaborationService.h"
#include "app/collaboration/TextMerge.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/RefusedSharedCopies.h"
#include "app/state/SharedBases.h"
#include "app/state/SyncManager.h"
#include "platform/Uuid.h"

#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>

void AppState::saveEdit(Document &document, const QString &text, const std::optional<QString> &base)
{
    const QString id = Uuid::text(document.id());
    if (m_keptSharedTexts.contains(document.id())) {
        // A shared text kept from the last session goes back to its replica once the sharing lists are in: the edit
        // joins it in the body file, which the replica then sends on the kept base.
        document.content = text;
        m_sync->writeBody(&document, text);
        return;
    }
    if (!m_collaboration->isShared(id) || sharedTextWaitsForUpload(document)) {
        m_sync->save(&document, text);
        return;
    }
    // Uploaded, a collaborator's text would be refused (the document is not theirs) and an owner's would race the
    // shared send: it goes to the document's replica, made on the body it replaces, which has it written.
    const QString before = base ? *base : readDocumentBody(document).value_or(QString());
    m_collaboration->sendText(id, text, document.title(), {before, document.cloudVersion()});
}

bool AppState::sharedTextWaitsForUpload(const Document &document) const
{
    // Only the owner's texts are uploaded (a collaborator's copy counts its versions from the first fetch), and only
    // one saved here before the document took the shared road. A body write that failed and waits for its retry
    // changes no road: the replica keeps the text and sends it.
    const QString id = Uuid::text(document.id());
    return m_collaboration->isOwner(id) && document.cloudVersion() < document.localVersion()
           && !m_collaboration->holdsUnsentText(id);
}

void AppState::followSharedText(const QString &documentId, const QString &text, qint64 agreedVersion,
                                bool tellReaders)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    // An owner's upload saved before the document took the shared road decides first: its rules merge.
    if (!document || !document->modelContext() || sharedTextWaitsForUpload(*document))
        return;
    document->content = text;
    m_sync->writeBody(document, text); // the store records its hash once it lands
    followAgreedVersion(documentId, agreedVersion);
    if (tellReaders)
        announceExternalUpdate(*document);
}

void AppState::followAgreedVersion(const QString &documentId, qint64 version)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    // The shown text is the backend's at that version (the user's edits on it are sent from there): an upload
    // made offline builds on it.
    if (!document || version <= 0 || sharedTextWaitsForUpload(*document))
        return;
    if (document->localVersion() == version && document->cloudVersion() == version)
        return;
    document->setLocalVersion(version);
    document->setCloudVersion(version);
    saveContext();
}

QCoro::Task<bool> AppState::mergeSharedText(QPointer<Document> document, QString text, qint64 baseVersion,
                                             SharedDocumentContent current)
{
    const std::optional<QString> base = m_collaboration->agreedText(Uuid::text(document->id()), baseVersion);
    if (!base)
        co_return false;
    const QPointer<AppState> self(this);
    // A merge of long texts takes a while: it runs off the UI thread.
    auto merge = [base = *base, text, theirs = current.content] { return mergeThreeWay(base, text, theirs); };
    const std::optional<QString> mergedText = co_await QtConcurrent::run(std::move(merge));
    // Settled meanwhile, or edited again: the newer text's upload is refused and merged in its turn.
    if (!self || !document || document->cloudVersion() != baseVersion || m_sync->latestText(*document) != text)
        co_return true;
    if (!mergedText)
        co_return false; // too far apart to merge at once: both texts are kept
    const QString &merged = *mergedText;
    if (merged == current.content) {
        try {
            DocumentStorage::shared().write(current.content, *document);
        } catch (const DocumentStorageError &) {
            co_return true; // the document keeps its text and its refused upload is tried again
        }
        takeCloudText(*document, current.content, current.title, current.version);
        co_return true;
    }
    // The merge goes up on the backend's version, as the owner's next edit would.
    m_sync->forget(document->id());
    document->setCloudVersion(current.version);
    document->setLocalVersion(current.version);
    document->content = merged;
    m_sync->save(document, merged);
    announceExternalUpdate(*document);
    co_return true;
}

void AppState::keepRefusedSharedUpload(Document &document, const QString &text)
{
    // A copy made from the owner's text and never saved here holds nothing of the user's.
    if (document.localVersion() <= 1)
        return;
    keepRefusedSharedText(Uuid::text(document.id()), text, document.title(),
                          tr("\"%1\" belongs to someone else and did not take your changes: they are kept in \"%2\"."));
}

void AppState::keepRefusedSharedText(const QString &documentId, const QString &text,
                                     const std::optional<QString> &title, const QString &notice)
{
    const std::optional<QUuid> owner = currentOwner();
    if (!owner)
        return;
    // The user types on in a document he may no longer write: each refusal brings the same text grown, which goes
    // into the one copy the first made, before a restart or after it.
    if (const std::optional<RefusedSharedCopies::Link> kept = RefusedSharedCopies::find(*owner, documentId)) {
        Document *copy = listedDocument(kept->copy);
        const std::optional<QString> copyText = copy ? m_sync->latestText(*copy) : std::nullopt;
        if (copyText && RefusedSharedCopies::digestOf(*copyText) == kept->digest) {
            if (text != *copyText) {
                // A link that could not be kept costs a second copy at the next refusal, never a word.
                RefusedSharedCopies::keep(*owner, documentId, {copy->id(), RefusedSharedCopies::digestOf(text)});
                copy->content = text;
                m_sync->save(copy, text);
            }
            return;
        }
    }
    if (const Document *copy = keepUnsentSharedText(documentId, text, title, notice))
        RefusedSharedCopies::keep(*owner, documentId, {copy->id(), RefusedSharedCopies::digestOf(text)});
}

void AppState::followSharedSendRefusal(const QString &documentId, const QString &refusal)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    if (!document)
        return;
    document->setSyncRefusal(refusal.isEmpty() ? QString() : SyncManager::tooLargePrefix + refusal);
    saveContext();
    if (!refusal.isEmpty())
        tellUser(QStringLiteral("\"%1\" is not synced. %2").arg(document->title(), document->syncRefusal()));
}

void AppState::noteKeptSharedTexts(const QUuid &owner)
{
    m_keptSharedTexts.clear();
    for (const SharedBases::Base &kept : SharedBases::find(owner)) {
        if (const std::optional<QUuid> id = Uuid::parse(kept.documentId))
            m_keptSharedTexts.insert(*id);
    }
}

void AppState::restoreSharedTexts()
{
    const std::optional<QUuid> owner = currentOwner();
    m_keptSharedTexts.clear();
    if (!owner)
        return;
    for (const SharedBases::Base &kept : SharedBases::find(*owner)) {
        const Document *document = listedDocument(Uuid::parse(kept.documentId).value_or(QUuid()));
        const std::optional<QString> body = document ? readDocumentBody(*document) : std::nullopt;
        if (document && !body)
            continue; // a body that cannot be read now may be read at the next start
        if (!document && WaitingRecords::has(*owner, Uuid::parse(kept.documentId).value_or(QUuid())))
            continue; // its record still waits aside: the text is the user's, for a later sign-in
        if (!document || (*body == kept.text && kept.sendId.isEmpty())) {
            SharedBases::forget(*owner, kept.documentId); // nothing of the user's waits
            continue;
        }
        m_collaboration->restoreUnsentText(kept.documentId, *body, {kept.text, kept.version},
                                           {kept.sendId, kept.sentText});
    }
}

void AppState::keepWaitingSharedTextForNextStart()
{
    SharedBases::finishWrites();
    const std::optional<QUuid> owner = currentOwner();
    for (const CollaborationService::UnsentText &waiting : m_collaboration->waitingTexts()) {
        // Kept once more for sure: a base the worker could not write turns the text into a copy now.
        if (owner
            && SharedBases::keep(*owner, {waiting.documentId, waiting.baseText, waiting.baseVersion, waiting.sent.id,
                                          waiting.sent.text}))
            continue;
        keepUnsentSharedText(waiting.documentId, waiting.text, waiting.title,
                             tr("Your last changes to \"%1\" could not be sent before the session ended: they are "
                                "kept in \"%2\"."));
    }
}
