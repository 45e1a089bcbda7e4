#include "app/window/EditorCollaboration.h"

#include "app/backend/ConvexSharing.h"
#include "app/collaboration/CollaborationService.h"
#include "app/collaboration/views/PresenceIndicator.h"
#include "app/collaboration/views/PresenceIndicatorsBar.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/window/DocumentEditorView.h"

#include "Models/Document.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QRect>

namespace {
/// The room left between the presence bar's badges and the editor area's right edge, and above them.
const int sidePadding = 8;
const int topPadding = 8;
} // namespace

EditorCollaboration::EditorCollaboration(AppState &appState, DocumentEditorView &screen)
    : QObject(&screen)
    , m_appState(appState)
    , m_screen(screen)
    , m_bar(new PresenceIndicatorsBar({}, &screen))
{
    m_bar->setObjectName(QStringLiteral("presenceBar"));
    m_bar->hide();
    if (CollaborationService *collaboration = service()) {
        connect(collaboration, &CollaborationService::activePresenceChanged, this, &EditorCollaboration::showPresence);
        connect(collaboration, &CollaborationService::sharedByMeChanged, this, &EditorCollaboration::followSharing);
        connect(collaboration, &CollaborationService::sharedWithMeChanged, this, &EditorCollaboration::followSharing);
    }
}

EditorCollaboration::~EditorCollaboration()
{
    documentGone();
}

CollaborationService *EditorCollaboration::service() const
{
    return m_appState.collaboration();
}

void EditorCollaboration::documentShown(Document *document)
{
    documentGone();
    CollaborationService *collaboration = service();
    const QString id = Uuid::text(document->id());
    // A text the last session left unsent makes the document shared before the sharing lists are read again.
    if (!collaboration || (!collaboration->isShared(id) && !collaboration->holdsUnsentText(id)))
        return;
    m_documentId = id;
    // A text saved before the document was shared goes to the replica first: the editor's edits build on it.
    m_appState.handUploadToReplica(*document);
    collaboration->startPresence(id);
    collaboration->setOnRemoteContentUpdate(
        [this, id](const QString &text, qint64 version) { applyRemoteContent(id, text, version); });
    collaboration->startContentSync(id, m_screen.text(), document->cloudVersion());
    fetchSharedDocument(id);
}

void EditorCollaboration::documentGone()
{
    if (m_documentId.isEmpty())
        return;
    m_documentId.clear();
    if (CollaborationService *collaboration = service()) {
        collaboration->stopPresence();
        collaboration->setOnRemoteContentUpdate({});
    }
    showPresence();
}

void EditorCollaboration::followSharing()
{
    Document *document = m_screen.document();
    if (!document)
        return;
    // A document shared or no longer shared while it is shown (the user was removed): collaboration follows.
    const bool shared = service()->isShared(Uuid::text(document->id()));
    if (shared == !m_documentId.isEmpty())
        return;
    if (shared)
        documentShown(document);
    else
        documentGone();
}

bool EditorCollaboration::takesEdits() const
{
    // Offline too: the document's replica keeps the owner's edits and sends them when the backend is back (others may
    // not edit then).
    return !m_documentId.isEmpty();
}

void EditorCollaboration::send(const QString &text, const QString &title)
{
    if (m_applyingOwnText || !takesEdits())
        return;
    service()->sendContentUpdate(m_documentId, text, title);
}

void EditorCollaboration::userDidType()
{
    if (!m_applyingOwnText && !m_documentId.isEmpty())
        service()->userDidType();
}

void EditorCollaboration::selectionChanged(const TextRange &range)
{
    CollaborationService *collaboration = service();
    if (!collaboration)
        return;
    if (range.length == 0)
        collaboration->updateCursorPosition(range.location);
    else
        collaboration->updateSelection(range.location, range.end());
}

QCoro::Task<void> EditorCollaboration::fetchSharedDocument(QString documentId)
{
    const QPointer<EditorCollaboration> self(this);
    std::optional<SharedDocumentContent> shared;
    try {
        shared = co_await ConvexSharing::getSharedDocument(m_appState.convexService(), documentId);
    } catch (...) {
        // The text read from the body file stays; the content subscription brings the backend's text later.
        Log::line(QStringLiteral("[EditorCollaboration] Could not fetch the shared document: ")
                  + errorDescription(std::current_exception()));
        co_return;
    }
    // Late content of a document no longer shown is dropped; an edit made meanwhile is merged with the
    // backend's text when the content subscription brings it, and a newer text it brought first stays.
    if (!self || !shared || self->m_documentId != documentId
        || !self->service()->takeFetchedContent(documentId, shared->content, shared->version))
        co_return;
    self->applyOwnText(shared->content, shared->version);
}

void EditorCollaboration::applyRemoteContent(const QString &documentId, const QString &text, qint64 version)
{
    if (documentId != m_documentId || text == m_screen.text())
        return;
    applyOwnText(text, version);
}

void EditorCollaboration::applyOwnText(const QString &text, qint64 version)
{
    Document *document = m_screen.document();
    // An empty shown text always takes the fetched one, even an empty one: the versions below are set all the same.
    if (text != m_screen.text()) {
        m_applyingOwnText = true;
        m_screen.editor()->takeTextFromElsewhere(text);
        m_applyingOwnText = false;
    }
    document->setLocalVersion(version);
    document->setCloudVersion(version);
}

void EditorCollaboration::showPresence()
{
    const CollaborationService *collaboration = service();
    const QList<CollaboratorPresence> present =
        collaboration && !m_documentId.isEmpty() ? collaboration->activePresence() : QList<CollaboratorPresence>();
    m_bar->setPresenceList(present);
    m_bar->setVisible(!present.isEmpty());
    if (!present.isEmpty()) {
        layout(m_area);
    }
}

void EditorCollaboration::layout(const QRect &area)
{
    m_area = area;
    // The bar sizes itself to its badges. The room it keeps around them for the typing ring lies within the padding.
    const int ringRoom = PresenceIndicator::margin;
    m_bar->move(area.right() + 1 - sidePadding + ringRoom - m_bar->width(), area.top() + topPadding - ringRoom);
    m_bar->raise();
}
