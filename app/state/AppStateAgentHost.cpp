/*
 * Answers the agents' requests by passing them to AppState and the services it holds. Document
 * lookups and searches run over the state's current list, folder calls go to the folder service,
 * and saves, creations and moves use AppState's own operations, so an agent's change takes the
 * same path as one made through the state directly. Only reading a text, checking edit rights and
 * reporting a move add decisions of their own.
 */
#include "app/state/AppStateAgentHost.h"

#include "Models/Document.h"
#include "app/collaboration/CollaborationService.h"
#include "app/context/ContextEngineService.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/state/FolderService.h"
#include "platform/Uuid.h"

QObject *AppStateAgentHost::object()
{
    return &m_state;
}

QList<Document *> AppStateAgentHost::documents() const
{
    return m_state.documents();
}

// A linear search by id; an id that is not in the list gives null, so callers must check the
// result.
Document *AppStateAgentHost::document(const QUuid &id) const
{
    for (Document *document : m_state.documents()) {
        if (document->id() == id)
            return document;
    }
    return nullptr;
}

QList<Folder *> AppStateAgentHost::folders() const
{
    return m_state.folderService()->folders();
}

QString AppStateAgentHost::folderPath(const QUuid &folderId) const
{
    return m_state.folderService()->folderPath(folderId);
}

std::optional<QString> AppStateAgentHost::documentText(const Document &document) const
{
    // A text whose body file could not be written lives only in the sync manager until it is.
    const SyncManager &sync = m_state.sync();
    // Asked before the file is inspected: for such a document the file on disk is missing or older
    // than the waiting text.
    if (sync.unwrittenBodies().contains(document.id()))
        return sync.pendingContent().value(document.id());
    const BodyFile body = inspectDocumentBody(document);
    switch (body.state) {
    case BodyFile::State::missing:
        // A missing file counts as an empty text, not as a failure, so the caller still gets a
        // value.
        return QString();
    case BodyFile::State::text:
        return body.text;
    case BodyFile::State::notUtf8:
    case BodyFile::State::unreadable:
        // No value, rather than an empty string, keeps a body that exists but cannot be read from
        // passing for an empty document.
        return std::nullopt;
    }
    return std::nullopt;
}

bool AppStateAgentHost::canEdit(const Document &document) const
{
    const CollaborationService *collaboration = m_state.collaboration();
    if (!collaboration)
        return true;
    const QString id = Uuid::text(document.id());
    // Edit rights matter only for a shared document; an unshared one is editable, as is any
    // document while there is no collaboration service.
    return !collaboration->isShared(id) || collaboration->canEdit(id);
}

void AppStateAgentHost::saveDocument(Document &document, const QString &text)
{
    m_state.saveEdit(document, text);
}

Document *AppStateAgentHost::createDocument(const QString &title, const QString &text)
{
    // Both values are given, so AppState's defaults stay out: an empty text makes an empty body,
    // not a "# title" heading. Null comes back when there is no current user.
    return m_state.createDocument(title, text);
}

bool AppStateAgentHost::moveDocument(Document &document, const QUuid &folderId)
{
    m_state.moveDocument({document.id()}, folderId);
    // The move itself returns nothing, so its outcome is read afterwards from the store's error
    // text, where empty means success.
    return m_state.storeError().isEmpty();
}

Folder *AppStateAgentHost::createFolder(const QString &name, FolderColor color, const QUuid &parentId)
{
    return m_state.folderService()->createFolder(name, color, parentId);
}

QList<DocumentSearchService::SearchResult> AppStateAgentHost::searchDocuments(
    const std::optional<QString> &query, const std::optional<QString> &folder,
    const std::optional<QString> &titleContains, const std::optional<QDateTime> &modifiedAfter,
    const std::optional<QDateTime> &modifiedBefore, qsizetype limit) const
{
    return DocumentSearchService::search(query, folder, titleContains, modifiedAfter, modifiedBefore, limit,
                                         m_state.documents());
}

QCoro::Task<QString> AppStateAgentHost::userProfileSummary()
{
    co_return co_await ContextEngineService::userContextSummary(m_state.contextEngine());
}

ConvexService &AppStateAgentHost::convexService() const
{
    return m_state.convexService();
}

GroqService &AppStateAgentHost::groq() const
{
    return m_state.groq();
}

InlineDiffManager *AppStateAgentHost::inlineDiffManager() const
{
    return m_state.inlineDiffManager();
}

SubagentService *AppStateAgentHost::subagentService() const
{
    return m_state.subagentService();
}
