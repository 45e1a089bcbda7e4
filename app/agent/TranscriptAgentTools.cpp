/*
 * Carries out a language model's tool calls on a document library and answers each call with text
 * the model can read. The executor picks a handler by tool name; the handler checks its arguments,
 * resolves ids to library objects, acts through the host and returns a sentence telling success or
 * failure. The two handlers that change existing text meet in saveText, where two sets of ids
 * decide whether the earlier text is handed out before it is overwritten. Those sets live as long
 * as the object, so one instance has to serve one whole run.
 */
#include "app/agent/TranscriptAgentTools.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/agent/AgentHost.h"
#include "app/agent/FunctionToolSchema.h"
#include "app/agent/WebSearchText.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

namespace {
// These sentences go back to the model as tool results, so each states the problem in words it can
// act on. The "Error" at the front is what tells a failure from a success.
const QString documentNotFound = QStringLiteral("Error: Document not found");
const QString invalidArguments = QStringLiteral("Error: Invalid arguments");
const QString folderNotFound = QStringLiteral("Error: Folder not found");
const QString unreadableBody = QStringLiteral("Error: The document's text could not be read.");
// A fragment without prefix or full stop, set into longer messages, for example "Error: The
// document could not be moved: the library could not be saved."
const QString unsavedStore = QStringLiteral("the library could not be saved");

// Keeps a missing or wrongly typed argument apart from an empty one, which a bare toString() would
// merge into the same empty string. With {"title": 5} the result is nullopt, with {"title": ""} it
// is an empty string that the callers accept.
std::optional<QString> text(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

ToolParameter string(const QString &name, const QString &description)
{
    return {name, QStringLiteral("string"), description};
}

/// The folder the argument names among the folders; none when the id is not a UUID or names no folder.
Folder *folderNamed(const QList<Folder *> &folders, const QString &id)
{
    // Ids are compared as parsed UUIDs, not as text. A malformed id and an unknown one both end in
    // nullptr, so a caller that wants to tell them apart has to parse the id itself, as
    // moveDocumentToFolder does.
    const std::optional<QUuid> parsed = Uuid::parse(id);
    if (!parsed)
        return nullptr;
    for (Folder *folder : folders) {
        if (folder->id() == *parsed)
            return folder;
    }
    return nullptr;
}
} // namespace

QJsonArray TranscriptAgentTools::buildToolDefinitions()
{
    // Tool and argument names here must match, letter for letter, the strings compared in
    // executeTool and the keys the handlers read; a renamed tool would otherwise be answered as
    // unknown. The last list of each entry names the arguments the model has to send, so optional
    // ones such as folder_id are left out of it. The max_results entry is written out in braces
    // because the string() helper fixes the type to "string".
    return {
        functionTool(QStringLiteral("read_document"), QStringLiteral("Read the content of a document by its ID."),
                     {string(QStringLiteral("id"), QStringLiteral("The UUID of the document"))},
                     {QStringLiteral("id")}),
        functionTool(
            QStringLiteral("create_document"),
            QStringLiteral("Create a new document with the specified title and content. Use this to create "
                           "multiple documents for different topics."),
            {string(QStringLiteral("title"), QStringLiteral("The title for the new document")),
             string(QStringLiteral("content"), QStringLiteral("The content for the document (markdown supported)")),
             string(QStringLiteral("folder_id"), QStringLiteral("Optional folder UUID to create the document in"))},
            {QStringLiteral("title"), QStringLiteral("content")}),
        functionTool(QStringLiteral("apply_edit"),
                     QStringLiteral("Edit a document using search-and-replace. Changes are applied directly."),
                     {string(QStringLiteral("document_id"), QStringLiteral("The UUID of the document to edit")),
                      string(QStringLiteral("original_snippet"), QStringLiteral("The exact text to replace")),
                      string(QStringLiteral("new_snippet"), QStringLiteral("The new text to insert")),
                      string(QStringLiteral("explanation"), QStringLiteral("Brief explanation of the change"))},
                     {QStringLiteral("document_id"), QStringLiteral("original_snippet"), QStringLiteral("new_snippet"),
                      QStringLiteral("explanation")}),
        functionTool(QStringLiteral("replace_entire_document"),
                     QStringLiteral("Completely replace the content of a document with new text."),
                     {string(QStringLiteral("document_id"), QStringLiteral("The UUID of the document")),
                      string(QStringLiteral("new_content"), QStringLiteral("The full new content")),
                      string(QStringLiteral("explanation"), QStringLiteral("Why the document is being replaced"))},
                     {QStringLiteral("document_id"), QStringLiteral("new_content"), QStringLiteral("explanation")}),
        functionTool(QStringLiteral("list_folders"), QStringLiteral("List all available folders with their IDs."), {},
                     {}),
        functionTool(QStringLiteral("create_folder"), QStringLiteral("Create a new folder to organize documents."),
                     {string(QStringLiteral("name"), QStringLiteral("The name for the new folder")),
                      string(QStringLiteral("parent_folder_id"),
                             QStringLiteral("Optional parent folder UUID for nested folders"))},
                     {QStringLiteral("name")}),
        functionTool(QStringLiteral("move_document_to_folder"),
                     QStringLiteral("Move a document to a different folder."),
                     {string(QStringLiteral("document_id"), QStringLiteral("The UUID of the document to move")),
                      string(QStringLiteral("folder_id"),
                             QStringLiteral("The UUID of the destination folder (use 'root' for top level)"))},
                     {QStringLiteral("document_id"), QStringLiteral("folder_id")}),
        functionTool(QStringLiteral("web_search"),
                     QStringLiteral("Search the web for current information. Use when you need real-time data or "
                                    "information not available locally."),
                     {string(QStringLiteral("query"), QStringLiteral("The search query")),
                      {QStringLiteral("max_results"), QStringLiteral("integer"),
                       QStringLiteral("Maximum number of results (default 5)")}},
                     {QStringLiteral("query")}),
    };
}

// Keeps the host twice: as a plain pointer for calls, and through its QObject in a QPointer that
// turns null when that object is destroyed. The plain pointer may be followed only while the
// QPointer is set.
TranscriptAgentTools::TranscriptAgentTools(AgentHost &host, std::chrono::milliseconds webSearchTimeout)
    : m_host(&host)
    , m_hostObject(host.object())
    , m_webSearchTimeout(webSearchTimeout)
{
}

// Name and arguments are taken by value because a coroutine keeps its parameters in its own frame;
// references could dangle once the web search suspends.
QCoro::Task<QString> TranscriptAgentTools::executeTool(QString name, QJsonObject arguments)
{
    // Must stay ahead of the dispatch: the handlers follow m_host without a check of their own,
    // and it dangles once the host is gone.
    if (!m_hostObject)
        co_return QStringLiteral("Error: AppState unavailable");
    if (name == u"read_document")
        co_return readDocument(arguments);
    if (name == u"create_document")
        co_return createDocument(arguments);
    if (name == u"apply_edit")
        co_return applyEdit(arguments);
    if (name == u"replace_entire_document")
        co_return replaceEntireDocument(arguments);
    if (name == u"list_folders")
        co_return listFolders();
    if (name == u"create_folder")
        co_return createFolder(arguments);
    if (name == u"move_document_to_folder")
        co_return moveDocumentToFolder(arguments);
    // The one branch that can suspend; the other tools finish before control returns to the
    // caller.
    if (name == u"web_search")
        co_return co_await webSearch(arguments);
    // A name the model made up comes back as text, so the run can go on with another call.
    co_return QStringLiteral("Error: Unknown tool ") + name;
}

// Takes the raw JSON value so that a missing key, which reads as undefined, fails the same string
// test as a wrong type. Callers must check for nullptr before using the result.
Document *TranscriptAgentTools::documentNamed(const QJsonValue &value) const
{
    if (!value.isString())
        return nullptr;
    const std::optional<QUuid> id = Uuid::parse(value.toString());
    if (!id)
        return nullptr;
    return m_host->document(*id);
}

// Asked by applyEdit and replaceEntireDocument once the document is known and before its body is
// read, so a refused document is neither checkpointed nor saved.
QString TranscriptAgentTools::writeRefusal(const Document &document) const
{
    if (!m_host->canEdit(document))
        return QStringLiteral("Error: Document is read-only.");
    return {};
}

QString TranscriptAgentTools::readDocument(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("id")));
    if (!document)
        return documentNotFound;
    // An empty document gives an empty string; the error stands for a body the host could not
    // deliver, not for one without text.
    return m_host->documentText(*document).value_or(unreadableBody);
}

QString TranscriptAgentTools::createDocument(const QJsonObject &arguments)
{
    const std::optional<QString> title = text(arguments, QStringLiteral("title"));
    const std::optional<QString> content = text(arguments, QStringLiteral("content"));
    // Empty strings pass; just a missing or non-string argument is refused.
    if (!title || !content)
        return QStringLiteral("Error: Missing required arguments (title, content)");
    // An unknown folder is refused before anything is made: the model may try again with a listed folder.
    Folder *folder = nullptr;
    // Without a string folder_id the block is skipped, folder stays null and no move is attempted
    // after creation.
    if (const std::optional<QString> folderId = text(arguments, QStringLiteral("folder_id"))) {
        folder = folderNamed(m_host->folders(), *folderId);
        if (!folder)
            return folderNotFound;
    }
    Document *document = m_host->createDocument(*title, *content);
    if (!document)
        return QStringLiteral("Error: Failed to create document");
    // Recorded before the move, which can fail and return early. The document exists by then, and
    // a later edit in this run must still count it as new and skip the checkpoint.
    m_created.insert(document->id());
    // The message gives the new ID although the call failed, so the model can move the existing
    // document instead of creating a second one. The three-argument arg() fills its places in a
    // single pass, so a title containing "%2" is left as it is.
    if (folder && !m_host->moveDocument(*document, folder->id()))
        return QStringLiteral("Error: Created document '%1' with ID %2, but it could not be moved into the folder: %3.")
            .arg(*title, Uuid::text(document->id()), unsavedStore);
    announce(*document);
    return QStringLiteral("Success: Created document '") + *title + QStringLiteral("' with ID ")
           + Uuid::text(document->id());
}

QString TranscriptAgentTools::applyEdit(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("document_id")));
    const std::optional<QString> original = text(arguments, QStringLiteral("original_snippet"));
    const std::optional<QString> replacement = text(arguments, QStringLiteral("new_snippet"));
    if (!document || !original || !replacement)
        return invalidArguments;
    if (const QString refusal = writeRefusal(*document); !refusal.isEmpty())
        return refusal;
    const std::optional<QString> body = m_host->documentText(*document);
    if (!body)
        return unreadableBody;
    // Works on a copy because the old body is needed twice more: to see whether anything changed
    // and as the checkpoint text.
    QString edited = *body;
    // QString::replace with an empty search text would insert the replacement around every
    // character, turning "ab" with "x" into "xaxbx"; the guard leaves the text alone instead.
    // Otherwise every case-sensitive match is replaced, not just the first: "a b a" with "a" to
    // "c" becomes "c b c".
    if (!original->isEmpty())
        edited.replace(*original, *replacement, Qt::CaseSensitive);
    // Success is judged by comparing the texts, so an absent snippet, an empty one and a
    // replacement equal to the original all end here with nothing saved.
    if (edited == *body)
        return QStringLiteral("Error: Original snippet not found in document. Try using replace_entire_document "
                              "instead.");
    saveText(*document, *body, edited);
    return QStringLiteral("Success: Edit applied to '") + document->title() + QStringLiteral("'");
}

QString TranscriptAgentTools::replaceEntireDocument(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("document_id")));
    const std::optional<QString> content = text(arguments, QStringLiteral("new_content"));
    if (!document || !content)
        return invalidArguments;
    if (const QString refusal = writeRefusal(*document); !refusal.isEmpty())
        return refusal;
    // An unreadable body is never replaced: it may hold text nobody else has.
    const std::optional<QString> body = m_host->documentText(*document);
    // Stopping here also guarantees that saveText has a real earlier text to hand to the
    // checkpoint.
    if (!body)
        return unreadableBody;
    saveText(*document, *body, *content);
    return QStringLiteral("Success: Replaced content of '") + document->title() + QStringLiteral("'");
}

void TranscriptAgentTools::saveText(Document &document, const QString &before, const QString &after)
{
    // Has to be worked out before the insert below, which would make it false every time. For a
    // document older than the run, the first edit gives true and the second false; for one created
    // in the run it is false from the start.
    const bool firstChange = !m_changed.contains(document.id()) && !m_created.contains(document.id());
    m_changed.insert(document.id());
    // Runs before the save so the callback sees the document while the library still holds the old
    // text. The callback is optional; an unset std::function would throw when called.
    if (firstChange && beforeFirstChange)
        beforeFirstChange(document, before);
    m_host->saveDocument(document, after);
    announce(document);
}

QString TranscriptAgentTools::listFolders()
{
    const QList<Folder *> folders = m_host->folders();
    if (folders.isEmpty())
        return QStringLiteral("No folders exist yet. Use create_folder to create one.");
    QString listing = QStringLiteral("Available folders:\n");
    // Gives one line per folder, such as "- Drafts (ID: ...)". The ID is what the model passes
    // back as folder_id or parent_folder_id; nesting is not shown.
    for (const Folder *folder : folders)
        listing += QStringLiteral("- ") + folder->name() + QStringLiteral(" (ID: ") + Uuid::text(folder->id())
                   + QStringLiteral(")\n");
    return listing;
}

QString TranscriptAgentTools::createFolder(const QJsonObject &arguments)
{
    const std::optional<QString> name = text(arguments, QStringLiteral("name"));
    if (!name)
        return QStringLiteral("Error: Missing folder name");
    // Stays a null UUID when no parent is given, which asks the host for a top-level folder. A
    // parent that is given but unknown stops the call before anything is created.
    QUuid parentId;
    if (const std::optional<QString> parent = text(arguments, QStringLiteral("parent_folder_id"))) {
        Folder *folder = folderNamed(m_host->folders(), *parent);
        if (!folder)
            return folderNotFound;
        parentId = folder->id();
    }
    Folder *folder = m_host->createFolder(*name, FolderColor::teal, parentId);
    if (!folder)
        return QStringLiteral("Error: Failed to create folder");
    return QStringLiteral("Success: Created folder '") + *name + QStringLiteral("' with ID ")
           + Uuid::text(folder->id());
}

QString TranscriptAgentTools::moveDocumentToFolder(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("document_id")));
    const std::optional<QString> folderId = text(arguments, QStringLiteral("folder_id"));
    if (!document || !folderId)
        return invalidArguments;
    Folder *folder = nullptr;
    // "root" is accepted in any letter case and leaves folder null, which becomes a null UUID in
    // the move below and stands for the top level.
    if (folderId->toLower() != u"root") {
        // Parsed here ahead of the lookup so that a malformed ID gets a different message from a
        // well-formed one that matches no folder.
        if (!Uuid::parse(*folderId))
            return QStringLiteral("Error: Invalid folder ID");
        folder = folderNamed(m_host->folders(), *folderId);
        if (!folder)
            return folderNotFound;
    }
    if (!m_host->moveDocument(*document, folder ? folder->id() : QUuid()))
        return QStringLiteral("Error: The document could not be moved: ") + unsavedStore + u'.';
    // Reached only after a successful move, so observers are not told of a move that did not
    // happen.
    announce(*document);
    return QStringLiteral("Success: Moved '") + document->title() + QStringLiteral("' to ")
           + (folder ? QStringLiteral("folder") : QStringLiteral("root"));
}

QCoro::Task<QString> TranscriptAgentTools::webSearch(QJsonObject arguments)
{
    const std::optional<QString> query = text(arguments, QStringLiteral("query"));
    if (!query)
        co_return QStringLiteral("Error: Missing query parameter");
    // The host is used here before the first suspension, while the check in executeTool still
    // holds. The search turns its own failures into text, so no error handling is needed around
    // it.
    co_return co_await searchTheWeb(m_host->convexService(), *query, maxResultsArgument(arguments), m_webSearchTimeout);
}

// Called after the host has saved or moved the document, so an observer that reloads finds the new
// state. The id travels as text beside the document pointer.
void TranscriptAgentTools::announce(Document &document)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"), &document,
                                             {{QStringLiteral("documentId"), Uuid::text(document.id())}});
}
