/*
 * Adds a processed transcript to a document by the first route that accepts it. Registered editor
 * roads are tried in the order they were added; if none takes the text, the body file is read,
 * extended and saved whole through the application state. Refusals on that second route are thrown
 * before anything is written.
 */
#include "app/transcripts/views/DocumentBodyAppender.h"

#include "Models/Document.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/transcripts/TranscriptProcessingError.h"
#include "app/transcripts/TranscriptTexts.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

DocumentBodyAppender &DocumentBodyAppender::of(AppState &appState)
{
    if (auto *appender = appState.findChild<DocumentBodyAppender *>(QString(), Qt::FindDirectChildrenOnly))
        return *appender;
    // The constructor makes the application state its parent, which owns it and lets the next call
    // find it above.
    return *new DocumentBodyAppender(appState);
}

DocumentBodyAppender::DocumentBodyAppender(AppState &appState) : QObject(&appState), m_appState(appState)
{
}

void DocumentBodyAppender::addEditorRoad(QObject *owner, EditorRoad road)
{
    m_editorRoads.append({owner, std::move(road)});
}

void DocumentBodyAppender::append(Document &document, const QString &processedText)
{
    const QString id = Uuid::text(document.id());
    for (const auto &[owner, road] : std::as_const(m_editorRoads)) {
        // An owner that has been destroyed reads as null, and its road is skipped because whatever
        // it captured may be gone too.
        if (owner && road(document, processedText))
            return;
    }
    // This guards the file route only; an editor road refuses by returning false.
    if (const CollaborationService *collaboration = m_appState.collaboration();
        collaboration && collaboration->isShared(id) && !collaboration->canEdit(id))
        throw TranscriptProcessingError(tr("You may only read this document, so nothing was added to it."));
    const BodyFile body = inspectDocumentBody(document);
    if (body.state == BodyFile::State::notUtf8 || body.state == BodyFile::State::unreadable)
        throw TranscriptProcessingError(tr("The document's text could not be read, so nothing was added to it."));
    m_appState.saveEdit(document, bodyWithTranscriptBlock(body.text, processedText));
    // Posted after the save, so that observers who read the body again find the new block.
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"), &document,
                                             {{QStringLiteral("documentId"), id}});
}
