/*
 * Answers the app's commands on the user's documents and folders. execute() strips the app prefix
 * from the command id and hands the parameters to one handler. Listing, searching and reading go
 * to the cloud backend under a time limit, while the changing commands work on the local library
 * in AppState and pass the result on to sync. The texts handed out by a read or a search are kept
 * in m_given, and a later replace is merged against them. Handlers answer a refusal with a failure
 * result; a failed cloud read throws and is turned into such a result in execute().
 */
#include "app/command-provider/FolivoCommandProvider.h"

#include "Models/Document.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/WithTimeout.h"
#include "app/command-provider/CloudSearch.h"
#include "app/command-provider/DocumentTitle.h"
#include "app/command-provider/FolderMatching.h"
#include "Models/Folder.h"
#include "Models/FolderColor.h"
#include "app/state/FolderService.h"
#include "app/command-provider/RelativeDateText.h"
#include "app/state/AppState.h"
#include "app/state/AppStateAgentHost.h"
#include "app/state/DocumentStorage.h"
#include "app/state/DocumentSearchService.h"
#include "app/state/SyncManager.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// The prefix of the command ids. definition() puts it on and execute() takes it off, so both must
// use this one value; search results and recent items carry it as well.
const QString appKey = QStringLiteral("folivo");
const QString documentNotFound = QStringLiteral("Document not found");
const QString noState = QStringLiteral("App state not available");

void log(const QString &text)
{
    Log::line(QStringLiteral("[FolivoCommandProvider] ") + text);
}

// Joins the key to the prefix, so "new_note" becomes "folivo.new_note". The bare key must be the
// one execute() compares with, or the command is offered but answered as unknown.
KorvexCommandDefinition definition(const char *key, const char *name, const char *description, const char *icon,
                                   std::initializer_list<const char *> keywords,
                                   std::optional<KeyboardShortcut> shortcut = std::nullopt)
{
    QStringList words;
    for (const char *word : keywords)
        words << QString::fromUtf8(word);
    return {appKey + u'.' + QLatin1String(key), QString::fromUtf8(name), QString::fromUtf8(description),
            QString::fromUtf8(icon), words, shortcut};
}

// Strict about the type: a missing parameter and one that is not a string both give nullopt, and
// nothing is converted. An empty string does pass, so a caller can tell "given but empty" from
// "not given".
std::optional<QString> text(const QVariantMap &parameters, const char *key)
{
    const QVariant value = parameters.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// For parameters where an empty string must count as not given, such as a query, a new title or a
// folder name. Spaces alone still count as filled, since nothing is trimmed.
std::optional<QString> filledText(const QVariantMap &parameters, const char *key)
{
    std::optional<QString> value = text(parameters, key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

/// A whole number given as a number or, as tool arguments arrive, as its decimal text.
std::optional<int> wholeNumber(const QVariantMap &parameters, const char *key)
{
    const QVariant value = parameters.value(QLatin1String(key));
    bool ok = false;
    const int number = value.typeId() == QMetaType::QString ? value.toString().toInt(&ok) : value.toInt(&ok);
    // toInt() would also convert a bool or a double, so the type is checked as well as ok: true or
    // 2.5 counts as not given, while 20 and "20" both give 20. Text that is no number, or too
    // large for an int, is already refused through ok.
    if (!ok || !(value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Int ||
                 value.typeId() == QMetaType::LongLong))
        return std::nullopt;
    return number;
}

// Packs the rows into a single string, because the data of a command result maps text to text and
// cannot hold a list. The rows keep their order, and no rows give "[]" rather than an empty
// string.
QString jsonText(const QList<QMap<QString, QString>> &items)
{
    QJsonArray array;
    for (const QMap<QString, QString> &item : items) {
        QJsonObject object;
        for (auto it = item.begin(); it != item.end(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> listItem(const CloudDocument &document)
{
    // The cut is measured in graphemes, not in UTF-16 units, which could split an emoji or a
    // combined letter at the end. Line breaks then become spaces, so that the preview stays on one
    // line.
    QString preview = document.content.left(Graphemes::advance(document.content, 0, 100));
    preview.replace(u'\n', u' ');
    return {{QStringLiteral("id"), document.id},
            {QStringLiteral("title"), document.title},
            {QStringLiteral("updatedAt"), relativeDateText(document.updatedAt)},
            {QStringLiteral("preview"), preview}};
}

// Unlike a list row, this carries the whole text. That is why searchDocuments() also notes each
// document as given: the receiver can write a replacement from it without reading the document
// first.
QMap<QString, QString> searchItem(const CloudDocument &document)
{
    return {{QStringLiteral("id"), document.id},
            {QStringLiteral("title"), document.title},
            {QStringLiteral("content"), document.content},
            {QStringLiteral("updatedAt"), relativeDateText(document.updatedAt)}};
}

CloudDocument cloudDocument(const DocumentResponse &response)
{
    // The id is swiftDataId where the response has one, else the backend's own _id. An id that is
    // no UUID can still be listed and read, but noteGiven() cannot remember its text. The time
    // arrives as milliseconds since the epoch, and the cast drops any fraction.
    return {response.swiftDataId.value_or(response._id), response.title, response.content,
            QDateTime::fromMSecsSinceEpoch(qint64(response.updatedAt), Qt::UTC)};
}

/// The answer of a reading command, which throws only when its backend read fails or passes its limit: that
/// failure is answered "Could not read your documents: " and why, never as an empty library. The command comes
/// by value, so that it lives in this frame for as long as it runs.
QCoro::Task<KorvexCommandResult> answeringReadFailure(QCoro::Task<KorvexCommandResult> command)
{
    try {
        // Awaited inside the try, so that an exception of the command surfaces here. Handing the
        // task back without awaiting it would carry the exception past the catch.
        co_return co_await std::move(command);
    } catch (...) {
        const QString reason = errorDescription(std::current_exception());
        log(QStringLiteral("Failed to fetch from Convex: ") + reason);
        co_return KorvexCommandResult::failure(QStringLiteral("Could not read your documents: ") + reason);
    }
}

/// Saves the store; a failed save leaves the change pending for the next one.
void saveStore(AppState &state)
{
    // Only a FolivoError is swallowed; an exception of another type goes on to the caller. Since
    // nothing is returned, callers carry on with the changed object in memory either way.
    try {
        state.modelContext().save();
    } catch (const FolivoError &) {
    }
}

// Has three outcomes, so that the caller can choose the default for "not given". The texts are
// compared exactly: "true" and "1" are true, "false" and "0" are false, and "True" or a number
// gives nullopt.
std::optional<bool> truthValue(const QVariantMap &parameters, const char *key)
{
    const QVariant value = parameters.value(QLatin1String(key));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString && (value.toString() == u"1" || value.toString() == u"true"))
        return true;
    if (value.typeId() == QMetaType::QString && (value.toString() == u"0" || value.toString() == u"false"))
        return false;
    return std::nullopt;
}
} // namespace

// The app state may be null, and the handlers test for it before they use it. readLimit bounds
// each backend read by itself, not a whole command; mergeBudget is handed to the merge in
// modifyDocument().
FolivoCommandProvider::FolivoCommandProvider(AppState *appState, std::chrono::milliseconds readLimit,
                                             MergeBudget mergeBudget)
    : m_appState(appState), m_readLimit(readLimit), m_mergeBudget(mergeBudget)
{
}

// Remembers the text as it was handed out, to serve as the base when a replacement for this
// document comes in. A later read of the same document overwrites the earlier entry. Without a
// current user, or with an id that is no UUID, nothing is remembered. listDocuments() does not
// call this, because it gives out previews and not texts.
void FolivoCommandProvider::noteGiven(const CloudDocument &document)
{
    const std::optional<QUuid> id = Uuid::parse(document.id);
    if (const std::optional<QString> key = id ? givenKey(*id) : std::nullopt)
        m_given.insert(*key, document.content);
}

// The key is made of the user's id, a slash and the document's id, so that a text given out under
// one account is not taken as the merge base under another. There is no key without an app state
// or a current user.
std::optional<QString> FolivoCommandProvider::givenKey(const QUuid &documentId) const
{
    const std::optional<QString> userId = m_appState ? m_appState->currentUserId() : std::nullopt;
    if (!userId)
        return std::nullopt;
    return *userId + u'/' + Uuid::text(documentId);
}

QString FolivoCommandProvider::appId() const
{
    return appKey;
}

QString FolivoCommandProvider::appName() const
{
    return QStringLiteral("Folivo");
}

// The commands on offer. Each key needs its branch in execute(), so the two must be changed
// together. execute() takes "open" besides, which is not listed here.
QList<KorvexCommandDefinition> FolivoCommandProvider::commands() const
{
    const KeyboardShortcut commandN{QStringLiteral("N"), KeyboardShortcut::Modifiers(1)};
    const KeyboardShortcut commandK{QStringLiteral("K"), KeyboardShortcut::Modifiers(1)};
    const KeyboardShortcut commandShiftA{QStringLiteral("A"), KeyboardShortcut::Modifiers(5)};
    return {
        definition("new_note", "New Note", "Create a new note", "doc.text", {"create", "add", "document"}, commandN),
        definition("search", "Search Notes", "Search your notes", "magnifyingglass", {"find", "query"}),
        definition("settings", "Settings", "Open Folivo settings", "gear", {"preferences", "options", "config"}),
        definition("inline_edit", "Inline Edit", "AI-powered inline editing", "wand.and.stars",
                   {"ai", "edit", "transform"}, commandK),
        definition("toggle_agent", "Toggle Agent Sidebar", "Show or hide the AI agent sidebar", "sidebar.right",
                   {"ai", "chat", "assistant"}, commandShiftA),
        definition("list_documents", "List Documents", "List user's documents with titles and modification dates",
                   "doc.text.magnifyingglass", {"list", "documents", "notes", "all"}),
        definition("search_documents", "Search Documents", "Search documents by title and content",
                   "magnifyingglass.circle", {"search", "find", "query", "documents"}),
        definition("read_document", "Read Document", "Read the full content of a specific document", "doc.text",
                   {"read", "view", "open", "content"}),
        definition("modify_document", "Modify Document", "Add to or update an existing document", "pencil.circle",
                   {"modify", "edit", "update", "append", "add"}),
        definition("create_document", "Noted",
                   "Create any written content: notes, lists, plans, drafts, reminders, or documents. Supports "
                   "'folder' parameter for placement in specific folder.",
                   "doc.badge.plus",
                   {"create", "new", "document", "add", "note", "remember", "jot", "capture", "write", "memo",
                    "thought", "idea", "list", "grocery", "todo", "shopping", "plan", "draft", "make", "folder"}),
        definition("delete_document", "Delete Document", "Soft delete a document", "trash",
                   {"delete", "remove", "trash"}),
        definition("move_document", "Move Document", "Move document to a different folder", "folder.badge.gear",
                   {"move", "relocate", "organize"}),
        definition("rename_document", "Rename Document", "Change document title", "pencil",
                   {"rename", "title", "name"}),
        definition("create_folder", "Create Folder", "Create a new folder", "folder.badge.plus",
                   {"folder", "create", "new", "organize"}),
        definition("delete_folder", "Delete Folder", "Delete folder (documents move to parent)", "folder.badge.minus",
                   {"folder", "delete", "remove"}),
        definition("list_folders", "List Folders", "List all folders with hierarchy", "folder",
                   {"folders", "list", "hierarchy", "organize"}),
    };
}

// A coroutine, so the id and the parameters come by value: the caller's own objects may be gone by
// the time a suspended command goes on. The branches compare the bare key, and the first that fits
// answers.
QCoro::Task<KorvexCommandResult> FolivoCommandProvider::execute(QString commandId, QVariantMap parameters)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The extra 1 skips the dot, so "folivo.search" gives "search". An id without the prefix gives
    // an empty key, which fits no branch and ends in the "Unknown command" answer with the full
    // id.
    const QString key = commandId.startsWith(appKey + u'.') ? commandId.mid(appKey.size() + 1) : QString();
    if (key == QLatin1String("new_note"))
        co_return newNote();
    // search, toggle_agent, settings and inline_edit do nothing but post a notification. Their ok
    // means that the request went out, not that a window or panel has opened.
    if (key == QLatin1String("search")) {
        center.post(QStringLiteral("ShowSearch"));
        co_return KorvexCommandResult::ok();
    }
    if (key == QLatin1String("toggle_agent")) {
        center.post(QStringLiteral("ToggleAgentSidebar"));
        co_return KorvexCommandResult::ok();
    }
    if (key == QLatin1String("settings")) {
        // The main window owns the settings window; the command bar only asks for it.
        center.post(QStringLiteral("ShowSettingsWindow"));
        co_return KorvexCommandResult::ok();
    }
    if (key == QLatin1String("inline_edit")) {
        center.post(QStringLiteral("ShowInlineAI"));
        co_return KorvexCommandResult::ok();
    }
    if (key == QLatin1String("open"))
        co_return open(parameters);
    // The three reading commands throw when the backend fails or takes too long, so they must go
    // through answeringReadFailure(). A new command built on fetchCloudDocuments() or
    // searchCloudDocuments() needs the same wrapping.
    if (key == QLatin1String("list_documents"))
        co_return co_await answeringReadFailure(listDocuments(parameters));
    if (key == QLatin1String("search_documents"))
        co_return co_await answeringReadFailure(searchDocuments(parameters));
    if (key == QLatin1String("read_document"))
        co_return co_await answeringReadFailure(readDocument(parameters));
    if (key == QLatin1String("create_document"))
        co_return co_await createDocument(parameters);
    // modifyDocument() and the handlers below it are plain functions. Unlike the coroutines above,
    // they have no await at which the library could change between a check and the change that
    // rests on it.
    if (key == QLatin1String("modify_document"))
        co_return modifyDocument(parameters);
    if (key == QLatin1String("delete_document"))
        co_return deleteDocument(parameters);
    if (key == QLatin1String("rename_document"))
        co_return renameDocument(parameters);
    if (key == QLatin1String("move_document"))
        co_return moveDocument(parameters);
    if (key == QLatin1String("create_folder"))
        co_return createFolder(parameters);
    if (key == QLatin1String("delete_folder"))
        co_return deleteFolder(parameters);
    if (key == QLatin1String("list_folders"))
        co_return listFolders(parameters);
    co_return KorvexCommandResult::failure(QStringLiteral("Unknown command: ") + commandId);
}

// A missing app state and a document that could not be made get the same answer. The new id goes
// back as text, the form in which the other commands take "documentId".
KorvexCommandResult FolivoCommandProvider::newNote()
{
    const QString failed = QStringLiteral("Failed to create document");
    if (!m_appState)
        return KorvexCommandResult::failure(failed);
    Document *document = m_appState->createDocument();
    if (!document)
        return KorvexCommandResult::failure(failed);
    return {true, QStringLiteral("Created: ") + document->title(),
            QMap<QString, QString>{{QStringLiteral("documentId"), Uuid::text(document->id())}}};
}

KorvexCommandResult FolivoCommandProvider::open(const QVariantMap &parameters)
{
    const std::optional<QString> itemId = text(parameters, "itemId");
    const std::optional<QUuid> id = itemId ? Uuid::parse(*itemId) : std::nullopt;
    if (!m_appState || !id)
        return KorvexCommandResult::failure(documentNotFound);
    const QList<Document *> &documents = m_appState->documents();
    // The id must belong to a document of the open library. Otherwise the command fails here, and
    // no window is brought up for a document that cannot be shown.
    const bool listed = std::any_of(documents.begin(), documents.end(),
                                    [&id](const Document *document) { return document->id() == *id; });
    if (!listed)
        return KorvexCommandResult::failure(documentNotFound);
    // The main window is brought up first, so that a document picked while it was closed still shows.
    NotificationCenter::defaultCenter().post(QStringLiteral("OpenMainWindow"));
    // The id travels as a QUuid here, whereas the notification at the end of modifyDocument()
    // carries it as text. A listener to both has to read them differently.
    NotificationCenter::defaultCenter().post(QStringLiteral("OpenDocument"), nullptr,
                                             {{QStringLiteral("documentId"), QVariant::fromValue(*id)}});
    return KorvexCommandResult::ok();
}

// Reads the whole library from the backend, texts included. It throws rather than return an empty
// list when there is no app state, the read fails or the limit passes, so that a failure is not
// mistaken for a user without documents.
QCoro::Task<QList<CloudDocument>> FolivoCommandProvider::fetchCloudDocuments()
{
    if (!m_appState)
        throw FolivoError(QStringLiteral("The library is not open."));
    // The read captures the service alone and not this object, so it does not reach back into the
    // provider while it runs. The service itself has to outlive the read.
    ConvexService *service = &m_appState->convexService();
    std::function<QCoro::Task<QList<DocumentResponse>>()> read = [service] {
        return ConvexDocuments::getDocuments(*service);
    };
    const QList<DocumentResponse> responses =
        co_await withTimeout<QList<DocumentResponse>>(m_readLimit, std::move(read));
    QList<CloudDocument> documents;
    for (const DocumentResponse &response : responses) {
        // A deleted document still comes from the backend, marked by deletedAt. Dropping it here
        // keeps it out of both the list and the reading command.
        if (!response.deletedAt)
            documents.append(cloudDocument(response));
    }
    co_return documents;
}

QCoro::Task<KorvexCommandResult> FolivoCommandProvider::listDocuments(QVariantMap parameters)
{
    // A negative limit must become 0, because mid() takes a negative length as "up to the end": -1
    // would list everything. A missing limit, or one that is no whole number, gives 20.
    const int limit = std::max(0, wholeNumber(parameters, "limit").value_or(20));
    const QString sortBy = text(parameters, "sortBy").value_or(QStringLiteral("recent"));
    QList<CloudDocument> documents = co_await fetchCloudDocuments();
    // Any value other than "title" sorts by time, newest first, so an unknown sortBy is not an
    // error. Titles are compared in lower case, which puts "apple" before "Banana". The sorts are
    // stable: equal titles or times keep the backend's order.
    if (sortBy == QLatin1String("title")) {
        std::stable_sort(documents.begin(), documents.end(), [](const CloudDocument &a, const CloudDocument &b) {
            return a.title.toLower() < b.title.toLower();
        });
    } else {
        std::stable_sort(documents.begin(), documents.end(),
                         [](const CloudDocument &a, const CloudDocument &b) { return a.updatedAt > b.updatedAt; });
    }
    QList<QMap<QString, QString>> items;
    // The cut comes after the sort, so the limit keeps the first rows of the chosen order. The
    // number in the answer counts these rows and not the library: 50 documents under the default
    // limit give "Found 20 documents".
    for (const CloudDocument &document : documents.mid(0, limit))
        items.append(listItem(document));
    co_return KorvexCommandResult{true, QStringLiteral("Found %1 documents").arg(items.size()),
                                  QMap<QString, QString>{{QStringLiteral("documents"), jsonText(items)}}};
}

// Searches in two steps: the backend returns candidates for the words, these are ranked here, and
// then the texts of the five best are read one after another. Each of these up to six reads has
// the full limit to itself, so a slow search can take several times m_readLimit. A failure in any
// of them throws and gives up the whole search.
QCoro::Task<QList<CloudDocument>> FolivoCommandProvider::searchCloudDocuments(QStringList words)
{
    if (!m_appState)
        throw FolivoError(QStringLiteral("The library is not open."));
    ConvexService *service = &m_appState->convexService();
    // The words are copied into the closure, which withTimeout() is given to run; this function
    // still needs its own copy for the ranking afterwards.
    std::function<QCoro::Task<QList<SearchCandidate>>()> search = [service, words] {
        return CloudSearch::candidates(*service, words);
    };
    const QList<SearchCandidate> candidates =
        co_await withTimeout<QList<SearchCandidate>>(m_readLimit, std::move(search));
    // Only the shown documents' texts are read: reading every text takes longer than the search itself.
    QList<CloudDocument> shown;
    for (const SearchCandidate &candidate : CloudSearch::ranked(words, candidates).mid(0, 5)) {
        // The app state can go away while the loop waits for a text, and the service was taken
        // from it. It is therefore tested again on each round, before the service pointer is used.
        if (!m_appState)
            throw FolivoError(QStringLiteral("The library is not open."));
        std::function<QCoro::Task<std::optional<QString>>()> read = [service, id = candidate.id] {
            return ConvexDocuments::getDocumentContent(*service, id);
        };
        // A document deleted since the search is no longer there to show.
        if (const std::optional<QString> text =
                co_await withTimeout<std::optional<QString>>(m_readLimit, std::move(read)))
            shown.append({candidate.id, candidate.title, *text, candidate.updatedAt});
    }
    // Holds at most five documents in ranked order, and fewer when there were fewer candidates or
    // a text was no longer there.
    co_return shown;
}

QCoro::Task<KorvexCommandResult> FolivoCommandProvider::searchDocuments(QVariantMap parameters)
{
    const std::optional<QString> query = filledText(parameters, "query");
    // An absent and an empty query are both refused before anything is sent to the backend.
    if (!query)
        co_return KorvexCommandResult::failure(QStringLiteral("Search query is required"));
    const QList<CloudDocument> documents = co_await searchCloudDocuments(DocumentSearchService::tokenize(*query));
    log(QStringLiteral("Search: read %1 matching documents from cloud").arg(documents.size()));
    QList<QMap<QString, QString>> items;
    for (const CloudDocument &document : documents) {
        // The answer hands out the whole text, so it counts as given: a replace that follows is
        // merged against what was shown here.
        noteGiven(document);
        items.append(searchItem(document));
    }
    co_return KorvexCommandResult{true, QStringLiteral("Found %1 matching documents").arg(items.size()),
                                  QMap<QString, QString>{{QStringLiteral("results"), jsonText(items)}}};
}

// Looks for the document by id first and by title second, in a fresh copy of the library from the
// backend rather than in the local one. What is returned is thus the text the backend holds, which
// may differ from one just typed here.
QCoro::Task<KorvexCommandResult> FolivoCommandProvider::readDocument(QVariantMap parameters)
{
    QList<CloudDocument> documents = co_await fetchCloudDocuments();
    log(QStringLiteral("Read: fetched %1 documents from cloud").arg(documents.size()));
    std::optional<CloudDocument> found;
    if (const std::optional<QString> id = filledText(parameters, "documentId")) {
        // The ids are compared as text, not parsed, so a backend id that is no UUID can be found
        // too. In return the id must be written just as the listing gave it, letter case included.
        const auto match = std::find_if(documents.begin(), documents.end(),
                                        [&id](const CloudDocument &document) { return document.id == *id; });
        if (match != documents.end())
            found = *match;
        log(QStringLiteral("Found document by ID: ") + (found ? found->title : QStringLiteral("nil")));
    }
    // The title is tried only when the id is missing or fits nothing, so a wrong id together with
    // a right title still finds the document.
    if (const std::optional<QString> title = filledText(parameters, "title"); !found && title) {
        found = findCloudDocument(*title, documents);
        log(QStringLiteral("Found document by title '") + *title + QStringLiteral("': ") +
            (found ? found->title : QStringLiteral("nil")));
    }
    if (!found) {
        QStringList titles;
        for (const CloudDocument &document : documents)
            titles << u'"' + document.title + u'"';
        log(QStringLiteral("Document not found. Available: [") + titles.join(QStringLiteral(", ")) + u']');
        co_return KorvexCommandResult::failure(documentNotFound);
    }
    log(QStringLiteral("Returning document '") + found->title + QStringLiteral("' with content length: ") +
        QString::number(Graphemes::count(found->content)));
    // Must note the same text that the answer carries. Were another text noted, the next replace
    // would take the difference between the two for someone's later edit.
    noteGiven(*found);
    co_return KorvexCommandResult{true, QStringLiteral("Read document: ") + found->title,
                                  QMap<QString, QString>{{QStringLiteral("id"), found->id},
                                                         {QStringLiteral("title"), found->title},
                                                         {QStringLiteral("content"), found->content},
                                                         {QStringLiteral("updatedAt"), relativeDateText(found->updatedAt)}}};
}

// Creates the document first, places it in a folder second and syncs last, so that the sync is
// handed the document with its folder already set. If no folder is found the document stays where
// it was made, and the command still succeeds.
QCoro::Task<KorvexCommandResult> FolivoCommandProvider::createDocument(QVariantMap parameters)
{
    if (!m_appState)
        co_return KorvexCommandResult::failure(noState);
    const std::optional<QString> content = text(parameters, "content");
    // Only content that is missing or no string is refused. Empty content passes, and its title,
    // if none is given, becomes "Quick Note".
    if (!content)
        co_return KorvexCommandResult::failure(QStringLiteral("Content is required"));
    // A given title is taken as it is, even an empty one. Otherwise it comes from the content: a
    // text with the heading "# Trip" is titled "Trip".
    const QString title = text(parameters, "title").value_or(deriveTitle(*content));
    QPointer<Document> document = m_appState->createDocument(title, *content);
    if (!document)
        co_return KorvexCommandResult::failure(QStringLiteral("Failed to create document"));
    // Taken before the await below. The document may be deleted while the sync runs, so the answer
    // is built from copies and does not touch the document again.
    const QString id = Uuid::text(document->id());
    FolderService *service = folders();
    // With no "folder" parameter the name is empty, and resolveFolder() goes by the words of the
    // content. A document can therefore be placed in a folder that nobody named. Without a folder
    // service there is no placement at all.
    Folder *folder = service ? FolderMatching::resolveFolder(text(parameters, "folder").value_or(QString()), *content,
                                                             service->folders())
                             : nullptr;
    // Empty when the document was placed in no folder; the answer carries the entry either way.
    const QString folderId = folder ? Uuid::text(folder->id()) : QString();
    if (folder) {
        document->setFolderId(folder->id());
        document->setUpdatedAt(QDateTime::currentDateTime());
        saveStore(*m_appState);
    }
    // The command waits until this sync has run before it answers. After this point the folder
    // pointer is only tested for null and not followed, since the folder could be gone as well.
    co_await m_appState->sync().syncNow(document, *content);
    co_return KorvexCommandResult{true,
                                  QStringLiteral("Created document: ") + title +
                                      (folder ? QStringLiteral(" (placed in folder)") : QString()),
                                  QMap<QString, QString>{{QStringLiteral("documentId"), id},
                                                         {QStringLiteral("title"), title},
                                                         {QStringLiteral("folderId"), folderId}}};
}

// Finds the local document a changing command is meant for, by id first and by title second. An id
// that does not parse or fits no document falls through to the title. With exact set, a title must
// be equal apart from case and outer spaces; otherwise the document search picks a loose match.
// The app state must not be null: the callers test it beforehand.
Document *FolivoCommandProvider::targetDocument(const QVariantMap &parameters, bool exact) const
{
    const QList<Document *> &documents = m_appState->documents();
    const std::optional<QString> idText = text(parameters, "documentId");
    if (const std::optional<QUuid> id = idText ? Uuid::parse(*idText) : std::nullopt) {
        for (Document *document : documents) {
            if (document->id() == *id)
                return document;
        }
    }
    const std::optional<QString> title = text(parameters, "title");
    if (!title)
        return nullptr;
    if (!exact)
        return DocumentSearchService::findDocument(*title, documents);
    // Deleting or replacing a loosely matched document could hit another one ("shopping list" is not
    // "Reading list"), so these take only the document of that very title.
    const QString wanted = title->trimmed();
    // " Shopping List " is found by "shopping list", but not by "list". Of several documents with
    // the same title the first in the library's order is taken, and deleted ones are passed over.
    for (Document *document : documents) {
        if (!document->deletedAt().isValid() && document->title().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return document;
    }
    return nullptr;
}

// Works in a fixed order: find the document, check that it may be edited, read its text, build the
// new body, write the file, and only then save and tell the others. A return before the write
// leaves the document as it was, which is what the failure answers rely on.
KorvexCommandResult FolivoCommandProvider::modifyDocument(const QVariantMap &parameters)
{
    if (!m_appState)
        return KorvexCommandResult::failure(noState);
    const std::optional<QString> action = text(parameters, "action");
    const std::optional<QString> content = text(parameters, "content");
    if (!action || !content)
        return KorvexCommandResult::failure(QStringLiteral("Action and content are required"));
    // Only a replace demands the exact title, since it can take away the old text. Appending and
    // prepending keep that text and accept a loose match.
    Document *document = targetDocument(parameters, *action == QLatin1String("replace"));
    if (!document)
        return KorvexCommandResult::failure(documentNotFound);
    if (!AppStateAgentHost(*m_appState).canEdit(*document))
        return KorvexCommandResult::failure(QStringLiteral("You may only read this document, so it was not changed."));
    // A body that cannot be read is not written over: its text would be lost.
    const std::optional<QString> current = AppStateAgentHost(*m_appState).documentText(*document);
    if (!current)
        return KorvexCommandResult::failure(QStringLiteral("The document's text could not be read."));
    // append and prepend build on the text just read, so they need no merge: "b" appended to "a"
    // gives "a" and "b" on two lines, and prepended gives them the other way round. The body is
    // set in every branch that goes on to the write.
    QString body;
    if (*action == QLatin1String("append"))
        body = *current + u'\n' + *content;
    else if (*action == QLatin1String("prepend"))
        body = *content + u'\n' + *current;
    else if (*action == QLatin1String("replace")) {
        // The model made its text from the one it was given; what was written since (the user typing while it
        // worked, a collaborator's text) is merged in, not written over. Of a document it was given nothing of, the
        // text now is the base: the model's text replaces it.
        const std::optional<QString> merged =
            mergeThreeWay(m_given.value(givenKey(document->id()).value_or(QString()), *current), *current, *content,
                          m_mergeBudget);
        // No merged text means that the two versions could not be brought together. The document
        // is then left alone, and the replacement is kept in a document of its own rather than
        // thrown away.
        if (!merged)
            return keepReplacementApart(*document, *content);
        body = *merged;
    } else {
        return KorvexCommandResult::failure(QStringLiteral("Invalid action. Use 'append', 'prepend', or 'replace'"));
    }
    // The body file is written before the save. A save whose write fails keeps the text and writes it later:
    // answering a failure after it would be untrue, and running the command again would land the change twice.
    // A write refused here has changed nothing.
    try {
        DocumentStorage::shared().write(body, *document);
    } catch (const std::exception &) {
        return KorvexCommandResult::failure(QStringLiteral("Could not save the document: ") +
                                            errorDescription(std::current_exception()));
    }
    // Saved as an edit is (a shared document's sent to the others, made on the text read above); an open editor
    // takes the new text.
    m_appState->saveEdit(*document, body, *current);
    // The base for the next replace is the model's own text and not the merged body. Say it was
    // given A, the user added B, and it sent A with C: noting A with C keeps B a difference the
    // model has not seen, so the next merge can carry B over again instead of taking its absence
    // for a deletion. An append or prepend notes nothing, and its addition counts as a later
    // change in the same way.
    if (*action == QLatin1String("replace"))
        m_given.insert(givenKey(document->id()).value_or(QString()), *content); // the model knows its own text
    const QString id = Uuid::text(document->id());
    // Posted after the write and the save, so that a listener that reads the document again finds
    // the new text.
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"), document,
                                             {{QStringLiteral("documentId"), id}});
    return {true, QStringLiteral("Updated: ") + document->title(),
            QMap<QString, QString>{{QStringLiteral("id"), id},
                                   {QStringLiteral("title"), document->title()},
                                   {QStringLiteral("action"), *action}}};
}

// Puts the text of a failed merge into a new document and answers a failure even when that
// succeeds, because the document the command was meant for has not changed. The message names the
// copy, so that the text can be found.
KorvexCommandResult FolivoCommandProvider::keepReplacementApart(const Document &document, const QString &text)
{
    const QString when = Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Both values go into one arg() call, which fills the two places in a single pass: a title
    // that itself contains "%2" is not filled in by mistake. "Plan" becomes "Plan (conflict ...)"
    // with the local time to the minute.
    const Document *copy = m_appState->createDocument(QStringLiteral("%1 (conflict %2)").arg(document.title(), when), text);
    // Left empty when the copy could not be made, so that the answer does not promise a document
    // that does not exist.
    const QString kept = copy ? QStringLiteral(" The new text is kept in \"%1\".").arg(copy->title()) : QString();
    return KorvexCommandResult::failure(QStringLiteral("\"%1\" changed while the new text was being written and the two "
                                                       "could not be merged, so it was left as it is.")
                                            .arg(document.title())
                                        + kept);
}

KorvexCommandResult FolivoCommandProvider::deleteDocument(const QVariantMap &parameters)
{
    if (!m_appState)
        return KorvexCommandResult::failure(noState);
    // Asks for the exact title, as a replace does; the loose match that is good enough for a
    // rename is not accepted here.
    Document *document = targetDocument(parameters, true);
    if (!document)
        return KorvexCommandResult::failure(documentNotFound);
    // Copied before the deletion, because the document may not be usable once deleteDocument() has
    // had it.
    const QString title = document->title();
    m_appState->deleteDocument(document);
    return {true, QStringLiteral("Deleted: ") + title, QMap<QString, QString>{{QStringLiteral("title"), title}}};
}

KorvexCommandResult FolivoCommandProvider::renameDocument(const QVariantMap &parameters)
{
    if (!m_appState)
        return KorvexCommandResult::failure(noState);
    // An empty title is refused here, before any document is looked up.
    const std::optional<QString> newTitle = filledText(parameters, "newTitle");
    if (!newTitle)
        return KorvexCommandResult::failure(QStringLiteral("New title is required"));
    Document *document = targetDocument(parameters, false);
    if (!document)
        return KorvexCommandResult::failure(documentNotFound);
    // The sync below needs the text along with the new title. It is read before anything is
    // changed, so that an unreadable body ends the command with the old title still in place.
    const std::optional<QString> body = AppStateAgentHost(*m_appState).documentText(*document);
    if (!body)
        return KorvexCommandResult::failure(QStringLiteral("The document's text could not be read."));
    const QString oldTitle = document->title();
    // The title, the time and the raised version change together and go to the store before sync
    // gets the document. A failed store save does not stop the command: sync is still handed the
    // renamed document.
    document->setTitle(*newTitle);
    document->setUpdatedAt(QDateTime::currentDateTime());
    document->setLocalVersion(document->localVersion() + 1);
    saveStore(*m_appState);
    m_appState->sync().save(document, *body);
    return {true, QStringLiteral("Renamed '") + oldTitle + QStringLiteral("' to '") + *newTitle + u'\'',
            QMap<QString, QString>{{QStringLiteral("documentId"), Uuid::text(document->id())},
                                   {QStringLiteral("oldTitle"), oldTitle},
                                   {QStringLiteral("newTitle"), *newTitle}}};
}

// Null when there is no app state or it has no folder service, so callers must test the result. It
// is asked for anew on each call and not kept. A result that is not null also means that
// m_appState is set.
FolderService *FolivoCommandProvider::folders() const
{
    return m_appState ? m_appState->folderService() : nullptr;
}

// Moves by changing the document's folder id; the text stays the same and is read only because
// sync takes it with the document. The document itself may be named loosely.
KorvexCommandResult FolivoCommandProvider::moveDocument(const QVariantMap &parameters)
{
    if (!m_appState)
        return KorvexCommandResult::failure(noState);
    Document *document = targetDocument(parameters, false);
    if (!document)
        return KorvexCommandResult::failure(documentNotFound);
    // Without a folder service the list is empty, so every named folder is answered as not found
    // and only the top level can be reached.
    const QList<Folder *> known = folders() ? folders()->folders() : QList<Folder *>();
    Folder *target = nullptr;
    // The tool schema offers the document commands' "folder" too; a model that names the target there means it.
    std::optional<QString> name = filledText(parameters, "targetFolder");
    if (!name)
        name = filledText(parameters, "folder");
    if (name) {
        // "root" and "none", in any letter case, mean the top level. They win over a given id and
        // over a folder that happens to have such a name.
        const bool top = name->toLower() == u"root" || name->toLower() == u"none";
        const std::optional<QString> idText = text(parameters, "targetFolderId");
        const std::optional<QUuid> id = idText ? Uuid::parse(*idText) : std::nullopt;
        const auto byId = std::find_if(known.begin(), known.end(), [&id](Folder *f) { return id && f->id() == *id; });
        // An id of no folder is not taken: the document is never left in a folder that does not exist.
        target = top ? nullptr : byId != known.end() ? *byId : FolderMatching::matching(*name, known);
        // A null target can mean the top level or that nothing was found. Only top tells the two
        // apart; without it a misspelt folder name would silently move the document to the top.
        if (!top && !target)
            return KorvexCommandResult::failure(QStringLiteral("Folder not found: ") + *name);
    }
    // Read before the change, as in renameDocument(): if it fails, the document stays in its
    // folder.
    const std::optional<QString> body = AppStateAgentHost(*m_appState).documentText(*document);
    if (!body)
        return KorvexCommandResult::failure(QStringLiteral("The document's text could not be read."));
    // A null id is how a document without a folder is marked, so this also takes it out of the
    // folder it was in.
    document->setFolderId(target ? target->id() : QUuid());
    document->setUpdatedAt(QDateTime::currentDateTime());
    document->setLocalVersion(document->localVersion() + 1);
    saveStore(*m_appState);
    m_appState->sync().save(document, *body);
    return {true,
            QStringLiteral("Moved '") + document->title() + QStringLiteral("' to ") +
                (target ? target->name() : QStringLiteral("root")),
            QMap<QString, QString>{{QStringLiteral("documentId"), Uuid::text(document->id())},
                                   {QStringLiteral("title"), document->title()},
                                   {QStringLiteral("targetFolderId"),
                                    target ? Uuid::text(target->id()) : QStringLiteral("root")}}};
}

KorvexCommandResult FolivoCommandProvider::createFolder(const QVariantMap &parameters)
{
    FolderService *service = folders();
    if (!service)
        return KorvexCommandResult::failure(QStringLiteral("Folder service not available"));
    const std::optional<QString> name = filledText(parameters, "name");
    if (!name)
        return KorvexCommandResult::failure(QStringLiteral("Folder name is required"));
    // An unknown colour name does not fail the command: it gives indigo, as a missing one does.
    // The colour really used is reported in the answer.
    const FolderColor color = folderColorFromRawValue(text(parameters, "color").value_or(QString()))
                                  .value_or(FolderColor::indigo);
    // Stays null for a folder at the top level, which is what a missing or empty parentFolder
    // gives.
    QUuid parentId;
    if (const std::optional<QString> parent = filledText(parameters, "parentFolder")) {
        const QList<Folder *> known = service->folders();
        // Text in the form of a UUID is taken as an id and nothing else, and it must belong to a
        // known folder. Other text goes through containing(), which tests one way only: "work"
        // finds "Homework", but "work projects" does not find "Work".
        if (const std::optional<QUuid> id = Uuid::parse(*parent)) {
            // A folder made under an id of no folder would be shown nowhere.
            if (std::none_of(known.begin(), known.end(), [&id](Folder *folder) { return folder->id() == *id; }))
                return KorvexCommandResult::failure(QStringLiteral("Parent folder not found: ") + *parent);
            parentId = *id;
        } else if (Folder *folder = FolderMatching::containing(*parent, known)) {
            parentId = folder->id();
        }
    }
    Folder *folder = service->createFolder(*name, color, parentId);
    if (!folder)
        return KorvexCommandResult::failure(QStringLiteral("Failed to create folder"));
    return {true, QStringLiteral("Created folder: ") + *name,
            QMap<QString, QString>{{QStringLiteral("folderId"), Uuid::text(folder->id())},
                                   {QStringLiteral("name"), *name},
                                   {QStringLiteral("color"), rawValue(color)}}};
}

// Takes the folder by id or, failing that, by its full name, and leaves the documents in it to the
// service. An id that does not parse or fits no folder is not an error by itself: the name is
// tried next.
KorvexCommandResult FolivoCommandProvider::deleteFolder(const QVariantMap &parameters)
{
    FolderService *service = folders();
    if (!service)
        return KorvexCommandResult::failure(QStringLiteral("Folder service not available"));
    const QList<Folder *> known = service->folders();
    Folder *folder = nullptr;
    const std::optional<QString> idText = text(parameters, "folderId");
    if (const std::optional<QUuid> id = idText ? Uuid::parse(*idText) : std::nullopt) {
        const auto byId = std::find_if(known.begin(), known.end(), [&id](Folder *f) { return f->id() == *id; });
        folder = byId != known.end() ? *byId : nullptr;
    }
    // Only the folder of that very name: "work" must not delete "Homework".
    if (const std::optional<QString> name = text(parameters, "name"); !folder && name)
        folder = FolderMatching::named(*name, known);
    if (!folder)
        return KorvexCommandResult::failure(QStringLiteral("Folder not found"));
    // Copied first, since the folder may not be usable after the service has deleted it.
    const QString name = folder->name();
    service->deleteFolder(folder);
    return {true, QStringLiteral("Deleted folder: ") + name + QStringLiteral(" (documents moved to parent)"),
            QMap<QString, QString>{{QStringLiteral("name"), name}}};
}

// Lists the folders as one flat array, each parent directly followed by everything below it. The
// depth lets the reader rebuild the tree: "Work" with the child "Plans" gives "Work" at 0 and then
// "Plans" at 1.
KorvexCommandResult FolivoCommandProvider::listFolders(const QVariantMap &parameters)
{
    FolderService *service = folders();
    if (!service)
        return KorvexCommandResult::failure(QStringLiteral("Folder service not available"));
    // The counts are included unless switched off: a missing or unreadable value counts as true.
    const bool counts = truthValue(parameters, "includeDocumentCount").value_or(true);
    // Needs no test of m_appState, because folders() gives a service only when it is set. The list
    // is fetched once and serves every folder's count.
    const QList<Document *> documents = m_appState->documents();
    QJsonArray listing;
    // A std::function and not a plain lambda, because the body calls itself by name. It captures
    // this frame by reference, so it must not be kept beyond this call.
    std::function<void(const QList<Folder *> &, int)> add = [&](const QList<Folder *> &level, int depth) {
        for (Folder *folder : level) {
            QJsonObject entry{{QStringLiteral("id"), Uuid::text(folder->id())},
                              {QStringLiteral("name"), folder->name()},
                              {QStringLiteral("color"), folder->colorRaw()},
                              {QStringLiteral("depth"), depth}};
            if (counts)
                entry.insert(QStringLiteral("documentCount"), qint64(service->documentCount(folder->id(), documents)));
            listing.append(entry);
            add(service->children(folder->id()), depth + 1);
        }
    };
    add(service->rootFolders(), 0);
    return {true, QStringLiteral("Found %1 folders").arg(service->folders().size()),
            QMap<QString, QString>{
                {QStringLiteral("folders"), QString::fromUtf8(QJsonDocument(listing).toJson(QJsonDocument::Compact))}}};
}

// Looks only at the titles in the local library, so it waits for no backend and cannot fail as the
// cloud search can. Without an app state it gives no results rather than an error.
QCoro::Task<QList<KorvexSearchResult>> FolivoCommandProvider::search(QString query, int limit)
{
    QList<KorvexSearchResult> results;
    if (!m_appState)
        co_return results;
    const QString wanted = query.toLower();
    for (const Document *document : m_appState->documents()) {
        // Tested before a result is added, so a limit of 0 or below gives none.
        if (results.size() >= limit)
            break;
        const QString title = document->title().toLower();
        // An empty query is contained in every title, so it returns the first documents up to the
        // limit.
        if (!title.contains(wanted))
            continue;
        // A title that begins with the query scores higher: "pla" gives "Plan" 1.0 and "My plan"
        // 0.8. The results are not sorted by score here. They keep the library's order, and the
        // limit cuts in that order too.
        results.append({Uuid::text(document->id()), document->title(), relativeDateText(document->updatedAt()),
                        QStringLiteral("doc.text"), appKey, title.startsWith(wanted) ? 1.0 : 0.8, {}});
    }
    co_return results;
}

QCoro::Task<QList<KorvexRecentItem>> FolivoCommandProvider::recentItems(int limit)
{
    QList<KorvexRecentItem> items;
    if (!m_appState)
        co_return items;
    // Takes the first documents as the library orders them and sorts nothing itself, so "recent"
    // rests on that order. The limit is raised to 0 for the same reason as in listDocuments().
    for (const Document *document : m_appState->documents().mid(0, std::max(0, limit)))
        items.append({Uuid::text(document->id()), document->title(), relativeDateText(document->updatedAt()),
                      QStringLiteral("doc.text"), appKey, document->updatedAt(), {}});
    co_return items;
}
