// The roads of shared documents' texts: one owner of each shared document's text, the collaboration service's
// replica. Whoever writes a shared document hands the text to it, online or offline, owner or not; the replica alone
// has its body file written and its store record follow the version agreed with the backend.

#include "app/state/AppState.h"
#include "app/state/WaitingRecords.h"

#include "Models/Document.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/DocumentBody.h"
#include "app/state/RefusedSharedCopies.h"
#include "app/state/SharedBases.h"
#include "app/state/SyncManager.h"
#include "platform/Uuid.h"

#include <algorithm>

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
    if (!m_collaboration->isShared(id)) {
        m_sync->save(&document, text);
        return;
    }
    // Uploaded, a collaborator's text would be refused (the document is not theirs) and an owner's would race the
    // shared send: it goes to the document's replica, made on the body it replaces, which has it written. A text
    // saved before the document was shared goes there first, so that this edit builds on it.
    handUploadToReplica(document);
    const QString before = base ? *base : readDocumentBody(document).value_or(QString());
    m_collaboration->sendText(id, text, document.title(), {before, document.cloudVersion()});
}

void AppState::handUploadToReplica(Document &document)
{
    const QString id = Uuid::text(document.id());
    // Saved here and not stored: past its cloud version, and past the first version a copy of someone else's
    // document has before its first fetch.
    const bool savedHere = document.localVersion() > std::max<qint64>(document.cloudVersion(), 1);
    if (!m_collaboration->isShared(id) || !savedHere || m_collaboration->holdsUnsentText(id)
        || m_keptSharedTexts.contains(document.id()))
        return;
    const std::optional<QString> text = m_sync->latestText(document);
    if (!text)
        return; // a body that cannot be read now is handed over at the next sign-in
    // The store keeps the versions until the backend agrees one: a quit before that leaves the text unsent in its
    // body file, handed over again at the next sign-in.
    m_sync->forget(document.id());
    m_collaboration->takeTextSavedBeforeSharing(id, *text, document.title(), document.cloudVersion());
}

void AppState::handUploadsToReplicas()
{
    for (Document *document : std::as_const(m_documents))
        handUploadToReplica(*document);
}

void AppState::followSharedText(const QString &documentId, const QString &text, qint64 agreedVersion, bool tellReaders)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    if (!document || !document->modelContext())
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
    // The shown text is the backend's at that version, or the user's edits on it, which the replica sends from there.
    if (!document || version <= 0)
        return;
    if (document->localVersion() == version && document->cloudVersion() == version)
        return;
    document->setLocalVersion(version);
    document->setCloudVersion(version);
    saveContext();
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
        if (!copy && !isStored(kept->copy))
            RefusedSharedCopies::forget(*owner, documentId); // the user deleted the copy: a new one takes its place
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
    // A full account says so itself; every other refusal of the text is one of its size (the text, or its title).
    const bool sizeRefusal = !refusal.isEmpty() && !refusal.startsWith(QLatin1String("Storage limit reached"));
    document->setSyncRefusal(sizeRefusal ? SyncManager::tooLargePrefix + refusal : refusal);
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
        if (!waiting.baseKnown)
            continue; // saved before the document was shared: its body file and record keep it for the next sign-in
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
