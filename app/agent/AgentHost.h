#pragma once

#include "Models/FolderColor.h"
#include "app/state/DocumentSearchService.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;
class Document;
class Folder;
class GroqService;
class InlineDiffManager;
class QObject;
class SubagentService;

/// What the writing agents need of the application state: its documents and folders, the one road by which a
/// document's text is saved, and the shared services. The application state provides it; the agents hold it
/// weakly through object(), which dies with the state. Main thread only.
class AgentHost
{
public:
    virtual ~AgentHost() = default;

    /// The object whose destruction ends the host; the agents watch it with a QPointer.
    virtual QObject *object() = 0;

    /// The signed-in user's documents, newest update first.
    virtual QList<Document *> documents() const = 0;
    /// The listed document with the id; none when there is none.
    virtual Document *document(const QUuid &id) const = 0;
    /// The signed-in user's folders by sort order.
    virtual QList<Folder *> folders() const = 0;
    /// The folder's path as the navigator's tree shows it ("/School/English"); "/" for the top level (a null id)
    /// and for a folder that is not loaded.
    virtual QString folderPath(const QUuid &folderId) const = 0;
    /// The document's stored text read as UTF-8: empty for a document without a body file, none when the file
    /// cannot be read or is not UTF-8 (such a text is never written over).
    virtual std::optional<QString> documentText(const Document &document) const = 0;
    /// False for a document shared with the user to view only.
    virtual bool canEdit(const Document &document) const = 0;
    /// Saves a new text of the document as every edit outside its editor is (AppState::saveEdit): uploaded, or sent
    /// to the others for a shared document.
    virtual void saveDocument(Document &document, const QString &text) = 0;
    /// A new document at the top level with the title and text, stored and uploaded; none when signed out.
    virtual Document *createDocument(const QString &title, const QString &text) = 0;
    /// Moves the document into the folder (null: the top level); false when the store could not be saved.
    virtual bool moveDocument(Document &document, const QUuid &folderId) = 0;
    /// A new folder with the name and colour under the parent (null: the top level), stored and uploaded; none when
    /// signed out.
    virtual Folder *createFolder(const QString &name, FolderColor color, const QUuid &parentId) = 0;
    /// The documents that pass the filters, best first, at most limit (the local document search).
    virtual QList<DocumentSearchService::SearchResult>
    searchDocuments(const std::optional<QString> &query, const std::optional<QString> &folder,
                    const std::optional<QString> &titleContains, const std::optional<QDateTime> &modifiedAfter,
                    const std::optional<QDateTime> &modifiedBefore, qsizetype limit) const = 0;
    /// The user's profile as a text block for the agent's system message; empty when there is none.
    virtual QCoro::Task<QString> userProfileSummary() = 0;

    /// The gateway to the backend.
    virtual ConvexService &convexService() const = 0;
    /// The gateway to the language models.
    virtual GroqService &groq() const = 0;
    /// The pending edits of the shown document placed in its text; none while there is no editor state.
    virtual InlineDiffManager *inlineDiffManager() const = 0;
    /// The subagents of the sidebar agent.
    virtual SubagentService *subagentService() const = 0;
};
