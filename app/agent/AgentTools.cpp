// The sidebar agent's tools: the dispatcher and the tools that read and change documents and folders.

#include "app/agent/AgentService.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "Models/TranscriptData.h"
#include "app/agent/AgentHost.h"
#include "app/agent/SubagentService.h"
#include "platform/CanonicalSearch.h"
#include "platform/DateText.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace {
// Handlers return these texts as the tool's result, so the model reads them and can try again with
// other arguments.
const QString invalidArguments = QStringLiteral("Error: Invalid arguments");
const QString unreadableText = QStringLiteral("Error: The document's text could not be read.");
const QString readOnly = QStringLiteral("Error: Document is read-only.");
// Begins with a blank because it is appended to "Success: Edit" or "Success: Full replacement". It
// tells the model not to read the document again: until the user approves, a reading would show
// the old text and look like a failed edit.
const QString queuedNotice =
    QStringLiteral(" queued for user approval. IMPORTANT: The change is now pending - do NOT re-read the document to "
                   "verify (it won't show until approved). Your task is complete. Summarize what you changed and "
                   "wait for the user.");

/// A text argument; a value of another JSON type counts as missing.
std::optional<QString> textArgument(const QJsonObject &arguments, const QString &key)
{
    // A missing key gives an undefined value, which is no string either, so absent, null and 5 all
    // end as none. An empty string is a value and is passed on.
    const QJsonValue value = arguments.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

/// The listed document an id argument names; null when it is missing, no UUID or unknown.
Document *documentArgument(const QJsonObject &arguments, const QString &key, const AgentHost &host)
{
    const std::optional<QString> text = textArgument(arguments, key);
    // The text is parsed only when there is one, so a missing argument and a malformed id both end
    // as none and the host is not asked.
    const std::optional<QUuid> id = text ? Uuid::parse(*text) : std::nullopt;
    return id ? host.document(*id) : nullptr;
}

/// The folder whose path in the tree is the text (slashes and blanks around the path aside): the null id for the
/// top level ("/" or empty), none when no folder has that path.
std::optional<QUuid> folderAtPath(const QString &path, const AgentHost &host)
{
    // Skipping empty parts drops leading, trailing and doubled slashes: " /School//English/ "
    // gives School and English, and "/" gives no names at all.
    const QStringList names = path.trimmed().split(u'/', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return QUuid();
    // Rebuilt with one leading slash and single separators, here "/School/English", to compare
    // with what the host gives as a folder's path. The comparison is exact, so "/school/english"
    // does not match that folder.
    const QString wanted = QLatin1Char('/') + names.join(u'/');
    for (const Folder *folder : host.folders()) {
        if (host.folderPath(folder->id()) == wanted)
            return folder->id();
    }
    // None is kept apart from the null id above, so that createDocument can tell an unknown path
    // from the top level.
    return std::nullopt;
}

/// The transcript kept beside a document's body; none when there is none that reads.
std::optional<TranscriptData> transcriptOf(const QUuid &documentId)
{
    QFile file(QDir(Paths::documentsDir()).filePath(Uuid::text(documentId) + QStringLiteral(".transcript.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Text that does not parse gives a null document, which is no object, so a broken file ends
    // the same way as a missing one.
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        return std::nullopt;
    return TranscriptData::fromJson(json.object());
}

QString transcriptBlock(const TranscriptData &transcript)
{
    // The duration is cut to whole seconds, so 75.9 is shown as 75s. It goes through an integer
    // because QString::number of a large double would switch to exponent form, 1234567 becoming
    // 1.23457e+06.
    return QStringLiteral("TRANSCRIPT (recorded ") + DateText::standard(transcript.recordedAt)
           + QStringLiteral(", duration: ") + QString::number(qint64(std::floor(transcript.duration)))
           + QStringLiteral("s):\n---\n") + transcript.text + QStringLiteral("\n---");
}
} // namespace

// Picks the handler by exact, case-sensitive name. Name and arguments are taken by value because a
// coroutine keeps only its parameters across a suspension, and a caller's temporaries could be
// gone by then. A call that is refused here yields a text beginning with "Error:", which serves as
// the tool's answer like any other result.
QCoro::Task<QString> AgentService::executeTool(QString name, QJsonObject arguments)
{
    // Fetched once and checked before the dispatch, so the handlers can take a reference and need
    // no null check of their own.
    AgentHost *agentHost = host();
    if (!agentHost)
        co_return QStringLiteral("Error: AppState unavailable");
    AgentHost &on = *agentHost;
    if (name == QLatin1String("spawn_subagent"))
        co_return co_await spawnSubagent(arguments, on);
    if (name == QLatin1String("request_more_depth"))
        co_return co_await requestMoreDepth(arguments, on);
    if (name == QLatin1String("read_document"))
        co_return readDocument(arguments, on);
    if (name == QLatin1String("create_document"))
        co_return createDocument(arguments, on);
    if (name == QLatin1String("apply_edit"))
        co_return applyEdit(arguments, on);
    if (name == QLatin1String("replace_entire_document"))
        co_return replaceEntireDocument(arguments, on);
    // These three share their single argument, so it is checked once here; the final return in the
    // block is the context_related case.
    if (name == QLatin1String("context_list") || name == QLatin1String("context_read")
        || name == QLatin1String("context_related")) {
        const std::optional<QString> path = textArgument(arguments, QStringLiteral("path"));
        if (!path)
            co_return QStringLiteral("Error: Missing path parameter");
        if (name == QLatin1String("context_list"))
            co_return co_await listContextDirectory(*path, on);
        if (name == QLatin1String("context_read"))
            co_return co_await readContextNode(*path, on);
        co_return co_await findRelatedContext(*path, on);
    }
    if (name == QLatin1String("context_search")) {
        const std::optional<QString> query = textArgument(arguments, QStringLiteral("query"));
        if (!query)
            co_return QStringLiteral("Error: Missing query parameter");
        // Without a scope, or with one that is not text, the search starts from "/". An empty
        // string counts as given and is passed on unchanged.
        const QString scope = textArgument(arguments, QStringLiteral("scope")).value_or(QStringLiteral("/"));
        co_return co_await searchContext(*query, scope, on);
    }
    if (name == QLatin1String("search_documents"))
        co_return searchDocuments(arguments, on);
    if (name == QLatin1String("web_search"))
        co_return co_await webSearch(arguments, on);
    if (name == QLatin1String("list_folders"))
        co_return listFolders(on);
    if (name == QLatin1String("move_document_to_folder"))
        co_return moveDocumentToFolder(arguments, on);
    co_return QStringLiteral("Error: Unknown tool ") + name;
}

// Subagents.

QString AgentService::formatSubagentResult(const SubagentResult &result, SubagentType type, const QString &task)
{
    // The ID is written out because request_more_depth needs it from the model to continue this
    // subagent's work. The text ends in a line break so that the list of tools, if there is one,
    // starts on its own line.
    QString text = QStringLiteral("**Subagent: ") + displayName(type) + QStringLiteral("** (model: ") + model(type)
                   + QStringLiteral(")\nTask: ") + task + QStringLiteral("\nSuccess: ")
                   + (result.success ? QStringLiteral("true") : QStringLiteral("false"))
                   + QStringLiteral("\n\nResult:\n") + result.result + QStringLiteral("\n\nSubagent ID: ")
                   + Uuid::text(result.id) + QLatin1Char('\n');
    if (!result.toolsUsed.isEmpty())
        text += QStringLiteral("Tools used: ") + result.toolsUsed.join(QStringLiteral(", "));
    return text;
}

// Arguments and service are both checked before the wait, with bad arguments reported first. After
// it only the coroutine's own values are used; the host reference is not touched again.
QCoro::Task<QString> AgentService::spawnSubagent(QJsonObject arguments, AgentHost &on)
{
    const std::optional<QString> typeText = textArgument(arguments, QStringLiteral("type"));
    // An unknown type and a missing one both become none, and the one message below, which lists
    // the accepted names, serves for both.
    const std::optional<SubagentType> type = typeText ? subagentTypeFromRawValue(*typeText) : std::nullopt;
    const std::optional<QString> task = textArgument(arguments, QStringLiteral("task"));
    SubagentService *subagents = on.subagentService();
    if (!type || !task)
        co_return QStringLiteral("Error: Invalid subagent arguments. Required: type "
                                 "(context_explorer|writing_agent|quick_summarizer), task");
    if (!subagents)
        co_return QStringLiteral("Error: Service not configured");
    // The context is optional: when absent it goes to the service as none, not as empty text.
    const SubagentResult result =
        co_await subagents->spawn(*type, *task, textArgument(arguments, QStringLiteral("context")));
    co_return formatSubagentResult(result, *type, *task);
}

QCoro::Task<QString> AgentService::requestMoreDepth(QJsonObject arguments, AgentHost &on)
{
    const std::optional<QString> idText = textArgument(arguments, QStringLiteral("subagent_id"));
    const std::optional<QUuid> id = idText ? Uuid::parse(*idText) : std::nullopt;
    const std::optional<QString> instruction = textArgument(arguments, QStringLiteral("instruction"));
    SubagentService *subagents = on.subagentService();
    if (!id || !instruction)
        co_return QStringLiteral("Error: Invalid arguments. Required: subagent_id, instruction");
    if (!subagents)
        co_return QStringLiteral("Error: Service not configured");
    const std::optional<SubagentResult> result = co_await subagents->requestMoreDepth(*id, *instruction);
    // None means that the service could not continue from a well-formed id. The answer repeats the
    // id as the model wrote it, not in parsed form.
    if (!result)
        co_return QStringLiteral("Error: Could not find subagent with ID ") + *idText
            + QStringLiteral(". It may have expired.");
    // The continued result carries an id of its own, which is given to the model for any further
    // request.
    co_return QStringLiteral("**Continued Exploration:**\n") + result->result + QStringLiteral("\n\nNew Subagent ID: ")
        + Uuid::text(result->id);
}

// Documents.

QString AgentService::readDocument(const QJsonObject &arguments, AgentHost &on) const
{
    const Document *document = documentArgument(arguments, QStringLiteral("id"), on);
    if (!document)
        return QStringLiteral("Error: Document not found");
    const QString include = textArgument(arguments, QStringLiteral("include")).value_or(QStringLiteral("document"));
    // Answered before the body is read, so a transcript can still be returned for a document whose
    // text cannot be read.
    if (include == QLatin1String("transcript")) {
        const std::optional<TranscriptData> transcript = transcriptOf(document->id());
        return transcript ? transcriptBlock(*transcript) : QStringLiteral("No transcript available for this document.");
    }
    const std::optional<QString> body = currentText(*document, on);
    if (!body)
        return unreadableText;
    // Any value other than the two compared here means the body alone, so an unknown include acts
    // like the default. The body then goes out without heading or rules.
    if (include != QLatin1String("document_and_transcript"))
        return *body;
    QString text = QStringLiteral("DOCUMENT CONTENT:\n---\n") + *body + QStringLiteral("\n---");
    // A missing transcript is left out without a word here; only a request for the transcript
    // alone is told that there is none.
    if (const std::optional<TranscriptData> transcript = transcriptOf(document->id()))
        text += QLatin1Char('\n') + transcriptBlock(*transcript);
    return text;
}

QString AgentService::createDocument(const QJsonObject &arguments, AgentHost &on)
{
    const std::optional<QString> title = textArgument(arguments, QStringLiteral("title"));
    const std::optional<QString> content = textArgument(arguments, QStringLiteral("content"));
    if (!title || !content)
        return QStringLiteral("Error: Missing required arguments (title, content)");
    const std::optional<QString> path = textArgument(arguments, QStringLiteral("folder_path"));
    // Three outcomes are kept apart: the null id for the top level, which a missing path also
    // gives, a real id for a folder, and none for a path no folder has. None can arise only from a
    // given path, so the messages below may read it.
    const std::optional<QUuid> folderId = path ? folderAtPath(*path, on) : std::optional<QUuid>(QUuid());
    Document *document = on.createDocument(*title, *content);
    if (!document)
        return QStringLiteral("Error: Failed to create document. User may not be authenticated.");
    const QString created =
        QStringLiteral("Success: Created document '") + *title + QStringLiteral("' with ID ") + Uuid::text(document->id());
    // From here on the document exists, so a problem with the folder is told as part of a success.
    // Answering with an error would invite the model to create the document a second time.
    if (!folderId)
        return created + QStringLiteral(" at the top level: no folder has the path '") + *path + QStringLiteral("'.");
    // The null id needs no move, as these messages take a new document to be at the top level. For
    // a real folder the move is tried here, and a failed one leaves the document where it was
    // created.
    if (!folderId->isNull() && !on.moveDocument(*document, *folderId))
        return created + QStringLiteral(" at the top level: it could not be moved into '") + *path
               + QStringLiteral("'.");
    if (!folderId->isNull())
        return created + QStringLiteral(" in '") + on.folderPath(*folderId) + QStringLiteral("'");
    return created;
}

// Changes nothing in the document itself: after the checks it hands a DocumentDiff to proposeDiff,
// and the answer says that the change awaits approval.
QString AgentService::applyEdit(const QJsonObject &arguments, AgentHost &on)
{
    Document *document = documentArgument(arguments, QStringLiteral("document_id"), on);
    const std::optional<QString> original = textArgument(arguments, QStringLiteral("original_snippet"));
    const std::optional<QString> replacement = textArgument(arguments, QStringLiteral("new_snippet"));
    const std::optional<QString> explanation = textArgument(arguments, QStringLiteral("explanation"));
    if (!document || !original || !replacement || !explanation)
        return invalidArguments;
    if (!on.canEdit(*document))
        return readOnly;
    // Read at the time of the call, so the snippet is checked against the current text and not
    // against what the model read earlier.
    const std::optional<QString> body = currentText(*document, on);
    if (!body)
        return unreadableText;
    // The snippet must point to exactly one place, since the diff carries the two texts and no
    // position. If "the cat" occurs twice, the count of 2 is reported and the model has to quote
    // more of the surroundings.
    const qsizetype occurrences = CanonicalSearch::findAll(*body, *original).size();
    // An edit whose two snippets are equal would change nothing and is turned away with the same
    // answer.
    if (occurrences == 0 || *original == *replacement)
        return QStringLiteral("Error: Original snippet not found in document.");
    if (occurrences > 1)
        return QStringLiteral("Error: Original snippet occurs %1 times in document. Include more surrounding text.")
            .arg(occurrences);
    proposeDiff(DocumentDiff(QUuid::createUuid(), document->id(), document->title(), *original, *replacement,
                             *explanation));
    return QStringLiteral("Success: Edit") + queuedNotice;
}

QString AgentService::replaceEntireDocument(const QJsonObject &arguments, AgentHost &on)
{
    Document *document = documentArgument(arguments, QStringLiteral("document_id"), on);
    const std::optional<QString> content = textArgument(arguments, QStringLiteral("new_content"));
    const std::optional<QString> explanation = textArgument(arguments, QStringLiteral("explanation"));
    if (!document || !content || !explanation)
        return invalidArguments;
    if (!on.canEdit(*document))
        return readOnly;
    // The old body is needed although all of it is to be replaced, because it becomes the original
    // side of the diff. If it cannot be read, nothing is proposed.
    const std::optional<QString> body = currentText(*document, on);
    if (!body)
        return unreadableText;
    // Takes the same path to approval as applyEdit, but with the whole body as the original text
    // and a final true that applyEdit does not pass. No search is needed, as there is no snippet
    // to place.
    proposeDiff(DocumentDiff(QUuid::createUuid(), document->id(), document->title(), *body, *content, *explanation,
                             true));
    return QStringLiteral("Success: Full replacement") + queuedNotice;
}

// Folders.

QString AgentService::listFolders(AgentHost &on) const
{
    const QList<Folder *> folders = on.folders();
    if (folders.isEmpty())
        return QStringLiteral("No folders exist. Documents can only be at root level.");
    QString text = QStringLiteral("Available folders:\n");
    for (const Folder *folder : folders) {
        // The ID is what move_document_to_folder expects, and the mark for a subfolder depends
        // only on whether the parent id is null. The parent itself is not named.
        text += QStringLiteral("- ") + folder->name() + QStringLiteral(" (ID: ") + Uuid::text(folder->id())
                + QLatin1Char(')') + (folder->parentFolderId().isNull() ? QString() : QStringLiteral(" (subfolder)"))
                + QLatin1Char('\n');
    }
    return text;
}

QString AgentService::moveDocumentToFolder(const QJsonObject &arguments, AgentHost &on)
{
    Document *document = documentArgument(arguments, QStringLiteral("document_id"), on);
    const std::optional<QString> folderText = textArgument(arguments, QStringLiteral("folder_id"));
    if (!document || !folderText)
        return invalidArguments;
    // Stays null for "root", and moveDocument takes the null id as the top level.
    QUuid destination;
    QString destinationName = QStringLiteral("root");
    // Case does not matter, so "Root" works too, but blanks are not removed: " root" goes on to be
    // parsed as an id.
    if (folderText->toLower() != QLatin1String("root")) {
        const std::optional<QUuid> id = Uuid::parse(*folderText);
        const Folder *folder = nullptr;
        for (const Folder *candidate : on.folders()) {
            // Text that is no UUID matches no folder, so it gets the same "Folder not found" as an
            // id that is unknown.
            if (id && candidate->id() == *id)
                folder = candidate;
        }
        if (!folder)
            return QStringLiteral("Error: Folder not found");
        destination = folder->id();
        destinationName = folder->name();
    }
    // Moving needs the same permission as editing the text. It is asked after the destination is
    // settled, so a wrong folder is reported first.
    if (!on.canEdit(*document))
        return readOnly;
    // Unlike the edits, a move is carried out at once and waits for no approval.
    if (!on.moveDocument(*document, destination))
        return QStringLiteral("Error: The move could not be saved.");
    return QStringLiteral("Success: Moved '") + document->title() + QStringLiteral("' to ") + destinationName;
}

// Lays out one search hit, with the details indented under its title. The text has no line break
// at its end, so whoever joins several hits must put one between them.
QString AgentService::formatDocumentListing(const DocumentSearchService::SearchResult &hit,
                                            const DateFormatter &formatDate)
{
    return QStringLiteral("- **") + hit.title + QStringLiteral("** (ID: ") + Uuid::text(hit.id)
           + QStringLiteral(")\n  Folder: ") + hit.folderPath + QStringLiteral("\n  Updated: ")
           + formatDate(hit.updatedAt) + QStringLiteral("\n  Snippet: ") + hit.snippet;
}
