// The roads of shared documents' texts outside the editor: one outgoing text per document. Whoever writes a
// shared document sends through the collaboration service; the owner's offline edits take the upload, and
// merge with the texts others wrote meanwhile when it comes back.

#include "app/state/AppState.h"

#include "Models/Document.h"
#include "app/backend/DocumentResponses.h"
#include "app/collaboration/CollaborationService.h"
#include "app/collaboration/TextMerge.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "platform/Uuid.h"

#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>

void AppState::saveEdit(Document &document, const QString &text, const std::optional<QString> &base)
{
    const QString id = Uuid::text(document.id());
    const bool ownerOffline = m_collaboration->isOffline() && m_collaboration->isOwner(id);
    if (!m_collaboration->isShared(id) || ownerOffline || sharedTextWaitsForUpload(document)) {
        m_sync->save(&document, text);
        return;
    }
    // Uploaded, a collaborator's text would be refused (the document is not theirs) and an owner's would race the
    // shared send: it goes the way the editor's does, made on the body it replaces.
    const QString before = base ? *base : readDocumentBody(document).value_or(QString());
    document.content = text;
    m_sync->writeBody(&document, text);
    m_collaboration->sendText(id, text, document.title(), {before, document.cloudVersion()});
}

bool AppState::sharedTextWaitsForUpload(const Document &document) const
{
    // Only the owner's texts are uploaded; a collaborator's copy counts its versions from the first fetch.
    const bool ownUploadBehind = m_collaboration->isOwner(Uuid::text(document.id()))
                                 && document.cloudVersion() < document.localVersion();
    return ownUploadBehind || m_sync->pendingContent().contains(document.id());
}

void AppState::followAgreedVersion(const QString &documentId, qint64 version)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    // The shown text is the backend's at that version (the user's edits on it are sent from there): an upload
    // made offline builds on it.
    if (!document || version <= 0 || sharedTextWaitsForUpload(*document))
        return;
    document->setLocalVersion(version);
    document->setCloudVersion(version);
}

void AppState::uploadHandedText(const QString &documentId, const QString &text, qint64 baseVersion)
{
    Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    if (!document) {
        keepUnsentSharedText(documentId, text, std::nullopt,
                             tr("Your last changes to \"%1\" could not be sent: they are kept in \"%2\"."));
        return;
    }
    // The upload names the version the text was made on; the save raises the local version above it.
    document->setCloudVersion(baseVersion);
    document->setLocalVersion(baseVersion);
    document->content = text;
    m_sync->save(document, text);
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
    keepUnsentSharedText(Uuid::text(document.id()), text, document.title(),
                         tr("\"%1\" belongs to someone else and did not take your changes: they are kept in \"%2\"."));
}
