/*
 * Runs the folivo commands end to end and checks what they answer and what they leave behind. A
 * test writes its documents with create, sends a command through run to the provider's execute,
 * and then looks at the answer's message and data, the notifications posted, the local body file
 * or the backend's copy as read_document returns it. The local effects are checked as soon as the
 * answer is there, while an upload may land later, so backend checks after a change poll with
 * waitUntil. The first fixture serves listing, searching, reading and opening; the derived one
 * adds a lookup by title for the tests that modify, rename, move or delete.
 */
#include "app/command-provider/FolivoCommandProvider.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/FolderService.h"
#include "app/state/SyncManager.h"
#include "app/state/support/AppStateFixture.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
/// The provider over an application state that reaches the embedded backend.
class DocumentCommandsTest : public AppStateFixture
{
protected:
    // The base fixture must be set up first, because the provider is built from the state it
    // holds.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        provider = std::make_unique<FolivoCommandProvider>(state.get(), std::chrono::milliseconds(2000));
    }

    // Takes the command without its prefix, so run("open") executes "folivo.open". An unknown name
    // is passed on as it is, which lets a test check the refusal as well.
    KorvexCommandResult run(const char *command, QVariantMap parameters = {})
    {
        return runTask(provider->execute(QStringLiteral("folivo.") + QLatin1String(command), parameters));
    }

    // Returns the new document's id, which the other commands take as documentId or itemId. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value;
    // after a failed creation the test goes on with an empty id.
    QString create(const QString &content)
    {
        const KorvexCommandResult result = run("create_document", {{"content", content}});
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        return result.data.value_or(QMap<QString, QString>{}).value("documentId");
    }

    // Answer data are strings, so a list travels as JSON text under its key. The result must carry
    // data, since it is dereferenced unchecked. A missing key or text that is not a JSON array
    // gives an empty array, so callers check the size before they index.
    static QJsonArray list(const KorvexCommandResult &result, const char *key)
    {
        return QJsonDocument::fromJson(result.data->value(QLatin1String(key)).toUtf8()).array();
    }

    // Built on a plain pointer to the state. As a member of the derived fixture it is destroyed
    // before the members of the base.
    std::unique_ptr<FolivoCommandProvider> provider;
};

TEST_F(DocumentCommandsTest, TheTableHasSixteenCommandsWithoutAState)
{
    // A null state is enough to ask for the command table; nothing is executed here.
    const FolivoCommandProvider alone(nullptr);
    const QList<KorvexCommandDefinition> commands = alone.commands();
    // Must stop the test on a mismatch, as the lines below index into the list. They also pin the
    // order: a command inserted before position 9 breaks them even if the count is corrected.
    ASSERT_EQ(commands.size(), 16);
    EXPECT_EQ(commands[9].id, "folivo.create_document");
    EXPECT_EQ(commands[9].name, "Noted");
    EXPECT_EQ(commands[9].keywords.size(), 20);
    EXPECT_EQ(commands[4].shortcut->modifiers.rawValue, 5);
    EXPECT_EQ(commands[4].shortcut->key, "A");
}

TEST_F(DocumentCommandsTest, CreatedDocumentsAreListedSearchedAndReadFromTheBackend)
{
    create(QStringLiteral("# Grocery list\n- milk\n- eggs"));
    create(QStringLiteral("# Reading list\nDune"));
    create(QStringLiteral("# Trip plan\nBuy milk before leaving"));

    // Numbers are passed as text, as with the limit "2". Three documents exist, so the limit drops
    // "Trip plan", the last by title, and the message counts what is returned rather than what is
    // stored.
    const KorvexCommandResult listed = run("list_documents", {{"sortBy", "title"}, {"limit", "2"}});
    ASSERT_TRUE(listed.success);
    EXPECT_EQ(listed.message, "Found 2 documents");
    EXPECT_EQ(list(listed, "documents")[0].toObject().value("title"), "Grocery list");
    // The preview joins the lines with spaces and keeps the heading and list marks.
    EXPECT_EQ(list(listed, "documents")[0].toObject().value("preview"), "# Grocery list - milk - eggs");

    // Only the texts of "Grocery list" and "Trip plan" contain the word, the second as part of a
    // sentence and neither in its title.
    const KorvexCommandResult found = run("search_documents", {{"query", "milk"}});
    ASSERT_TRUE(found.success);
    EXPECT_EQ(found.message, "Found 2 matching documents");

    // Reading accepts part of a title in any case, so "grocery" finds "Grocery list".
    const KorvexCommandResult read = run("read_document", {{"title", "grocery"}});
    ASSERT_TRUE(read.success);
    EXPECT_EQ(read.message, "Read document: Grocery list");
    EXPECT_EQ(read.data->value("content"), "# Grocery list\n- milk\n- eggs");
    EXPECT_EQ(run("read_document", {{"title", "holiday"}}).message, "Document not found");
}

TEST_F(DocumentCommandsTest, SearchKeepsTheFiveBest)
{
    // All seven notes match the query below, so the five in the answer come from the cap and not
    // from a lack of matches.
    for (int i = 0; i < 7; ++i)
        create(QStringLiteral("# Note %1\nplants need water").arg(i));
    const KorvexCommandResult found = run("search_documents", {{"query", "water"}});
    EXPECT_EQ(found.message, "Found 5 matching documents");
    EXPECT_EQ(run("search_documents", {{"query", ""}}).message, "Search query is required");
}

TEST_F(DocumentCommandsTest, AFailedBackendReadIsAFailureNotAnEmptyLibrary)
{
    create(QStringLiteral("# Kept\ntext"));
    // Refused only after the document exists, since create needs the backend too. From here a
    // failed read must be told apart from a library without documents: the answer is a failure
    // with its reason, not "Found 0 documents" or "Document not found".
    refuseTokens();
    for (const char *command : {"list_documents", "read_document"}) {
        const KorvexCommandResult result = run(command, {{"title", "Kept"}});
        EXPECT_FALSE(result.success) << command;
        EXPECT_TRUE(result.message->startsWith("Could not read your documents: ")) << result.message->toStdString();
    }
}

TEST_F(DocumentCommandsTest, SearchRanksTitleWordsAboveTextAndShowsTheWholeTexts)
{
    create(QStringLiteral("# Milky way\nstars"));
    // The capital letters, one of them outside ASCII, meet a lower-case query, so this document
    // matches both words only if case is folded for all of Unicode.
    create(QStringLiteral("# Errands\nbuy MILK and \u00d6L"));
    create(QStringLiteral("# Milk run\nnothing else"));
    create(QStringLiteral("# Unrelated\nnothing"));

    const KorvexCommandResult found = run("search_documents", {{"query", "milk \u00f6l"}});
    ASSERT_TRUE(found.success) << found.message->toStdString();
    EXPECT_EQ(found.message, "Found 3 matching documents");
    const QJsonArray results = list(found, "results");
    // By those points "Milk run" has 5 + 2 = 7, "Errands" 2 + 2 = 4 and "Milky way" 2, which fixes
    // the order. "Unrelated" has none and is left out.
    ASSERT_EQ(results.size(), 3);
    // 5 for the title word and 2 for the text; 2 for each word in the text, case ignored; "Milky" only as text.
    EXPECT_EQ(results[0].toObject().value("title"), "Milk run");
    EXPECT_EQ(results[1].toObject().value("title"), "Errands");
    EXPECT_EQ(results[2].toObject().value("title"), "Milky way");
    // The result carries the full text with its line breaks, unlike the one-line preview of
    // list_documents.
    EXPECT_EQ(results[1].toObject().value("content"), QStringLiteral("# Errands\nbuy MILK and \u00d6L"));
}

TEST_F(DocumentCommandsTest, AFailedBackendSearchIsAFailureNotAnEmptyResult)
{
    create(QStringLiteral("# Kept\ntext"));
    // The search has to report the failed read in the same words as listing and reading do, so
    // that the caller does not take it for a search without matches.
    refuseTokens();
    const KorvexCommandResult result = run("search_documents", {{"query", "kept"}});
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message->startsWith("Could not read your documents: ")) << result.message->toStdString();
}

TEST_F(DocumentCommandsTest, OpenPostsForAListedDocumentOnly)
{
    const QString id = create(QStringLiteral("# Open me"));
    QStringList posted;
    // Declared after the list that the callbacks write to, and so destroyed before it.
    QObject receiver;
    for (const char *name : {"OpenDocument", "OpenMainWindow"})
        NotificationCenter::defaultCenter().observe(QLatin1String(name), &receiver,
                                                    [&posted](const Notification &n) { posted << n.name; });
    // An id that names no document must be refused before anything is posted; otherwise the window
    // would come up with nothing to open.
    EXPECT_EQ(run("open", {{"itemId", "not an id"}}).message, "Document not found");
    EXPECT_TRUE(posted.isEmpty());
    // The id is matched without regard to case, so a lower-cased copy still finds the document.
    EXPECT_TRUE(run("open", {{"itemId", id.toLower()}}).success);
    // The main window is asked for before the document. The observers were registered the other
    // way round, so this order is that of the posting.
    EXPECT_EQ(posted, (QStringList{"OpenMainWindow", "OpenDocument"}));
}

TEST_F(DocumentCommandsTest, WindowCommandsPostTheirRequestAndUnknownOnesFail)
{
    const std::pair<const char *, const char *> rows[] = {
        {"settings", "ShowSettingsWindow"}, {"inline_edit", "ShowInlineAI"},
        {"search", "ShowSearch"}, {"toggle_agent", "ToggleAgentSidebar"}};
    for (const auto &[command, notification] : rows) {
        // A new list and receiver for each row keep one command's notification out of the next
        // row's count.
        QStringList posted;
        QObject receiver;
        NotificationCenter::defaultCenter().observe(QLatin1String(notification), &receiver,
                                                    [&posted](const Notification &n) { posted << n.name; });
        const KorvexCommandResult result = run(command);
        EXPECT_TRUE(result.success) << command;
        // These commands succeed without any message at all, which is not the same as an empty
        // one.
        EXPECT_FALSE(result.message) << command;
        // Exactly one posting is expected. Only the row's own notification is observed, so a
        // further one under another name would not show here.
        EXPECT_EQ(posted, QStringList{QLatin1String(notification)}) << command;
    }
    EXPECT_EQ(run("nonsense").message, "Unknown command: folivo.nonsense");
}

TEST_F(DocumentCommandsTest, TitleSearchAndRecentItemsReadTheLocalList)
{
    create(QStringLiteral("# Alpha plan"));
    create(QStringLiteral("# Plan B"));
    const QList<KorvexSearchResult> results = runTask(provider->search(QStringLiteral("plan"), 10));
    ASSERT_EQ(results.size(), 2);
    // A title that starts with the query scores 1.0 ("Plan B") and one that has it further in
    // scores 0.8 ("Alpha plan"). The loop looks at the title because the order of the results is
    // not part of the check.
    for (const KorvexSearchResult &result : results)
        EXPECT_DOUBLE_EQ(result.relevanceScore, result.title.startsWith("Plan") ? 1.0 : 0.8);
    EXPECT_EQ(runTask(provider->recentItems(1)).size(), 1);
}
} // namespace

namespace {
class ChangingCommandsTest : public DocumentCommandsTest
{
protected:
    // Matches the whole title with its case, unlike the commands, and returns the first match or
    // null. Tests also use the null to see that a document is gone.
    Document *documentTitled(const QString &title)
    {
        for (Document *document : state->documents()) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }
};

TEST_F(ChangingCommandsTest, ModifyReachesTheBackendAndAnOpenEditor)
{
    const QString id = create(QStringLiteral("# Groceries\n- milk"));
    QStringList announced;
    QObject receiver;
    // Collects the ids announced to open editors. Comparing the whole list with one id below shows
    // that the change is announced once, and for this document only.
    NotificationCenter::defaultCenter().observe(
        QStringLiteral("DocumentDidUpdateExternally"), &receiver,
        [&announced](const Notification &n) { announced << n.userInfo.value("documentId").toString(); });
    const KorvexCommandResult result =
        run("modify_document", {{"title", "groceries"}, {"action", "append"}, {"content", "- eggs"}});
    ASSERT_TRUE(result.success) << result.message->toStdString();
    EXPECT_EQ(announced, QStringList{id});
    // The appended text goes on a line of its own, though neither the old text nor the parameter
    // has a line break at that place.
    EXPECT_EQ(bodyFile(*documentTitled("Groceries")), "# Groceries\n- milk\n- eggs");
    // The change uploads: the backend's copy, read as the model reads it, has the new line.
    EXPECT_TRUE(waitUntil([&] {
        const KorvexCommandResult read = run("read_document", {{"documentId", id}});
        // Success is tested first because a failed read may have no data to dereference; such a
        // read only means another round of waiting.
        return read.success && read.data->value("content").endsWith("- eggs");
    }));
    // Actions are compared with their case, so "Append" is refused although titles are matched
    // loosely.
    EXPECT_EQ(run("modify_document", {{"title", "groceries"}, {"action", "Append"}, {"content", "x"}}).message,
              "Invalid action. Use 'append', 'prepend', or 'replace'");
}

// The editor's last text waits in the sync manager because its body file cannot be written (a full disk). A modify
// that cannot be written either says so and leaves nothing of itself behind: run again once the disk has room, its
// text lands once.
TEST_F(ChangingCommandsTest, AModifyReportedAsFailedLeavesNothingAndItsRetryLandsOnce)
{
    const QString id = create(QStringLiteral("# Groceries\n- milk"));
    Document *document = documentTitled("Groceries");
    SyncManager &sync = state->sync();
    // Short delays let the retried write happen within the time waitUntil allows.
    sync.setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
    const QString path = document->fileURL().toLocalFile();
    QFile::remove(path);
    // A directory now stands at the body file's path, and the child inside keeps it from being
    // empty, so the text cannot be written there.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    const QString typed = QStringLiteral("# Groceries\n- milk\n- bread");
    sync.save(document, typed);
    // The modify must find the earlier write already failed and its text still waiting, so the
    // test goes on only when the manager reports it.
    ASSERT_TRUE(waitUntil([&] { return sync.unwrittenBodies().contains(document->id()); }));
    const QVariantMap append{{"title", "groceries"}, {"action", "append"}, {"content", "- eggs"}};

    const KorvexCommandResult failed = run("modify_document", append);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.message->startsWith("Could not save the document: ")) << failed.message->toStdString();
    // The waiting text must be exactly what was typed. Were "- eggs" left in it, the manager would
    // write it later by itself and the second modify would add it again.
    EXPECT_EQ(sync.pendingContent().value(document->id()), typed);

    ASSERT_TRUE(QDir(path).removeRecursively()); // room again
    // No one saves again here: the manager's own retry writes the waiting text, and the modify is
    // repeated only after that.
    ASSERT_TRUE(waitUntil([&] { return sync.unwrittenBodies().isEmpty(); }));
    EXPECT_EQ(bodyFile(*document), typed);
    const KorvexCommandResult retried = run("modify_document", append);
    ASSERT_TRUE(retried.success) << retried.message->toStdString();
    // Comparing the whole text, not just its end, is what shows that "- eggs" landed once.
    EXPECT_EQ(bodyFile(*document), typed + QStringLiteral("\n- eggs"));
    EXPECT_TRUE(waitUntil([&] {
        const KorvexCommandResult read = run("read_document", {{"documentId", id}});
        return read.success && read.data->value("content") == typed + QStringLiteral("\n- eggs");
    }));
}

// The model is given the list, and while it works the user adds a line. The model's replacement lands on the list as
// it is now: both the user's line and the model's change are in it, on the disk and on the backend.
TEST_F(ChangingCommandsTest, AReplaceKeepsWhatWasWrittenSinceTheModelWasGivenTheText)
{
    struct Row
    {
        const char *name;
        // The command through which the model receives the text. Both ways must serve as the
        // starting point for a later replacement.
        const char *givenBy;
        QVariantMap parameters;
    } rows[] = {
        {"read", "read_document", {{"title", "Groceries read"}}},
        {"found", "search_documents", {{"query", "found"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name is part of the title because the first row's document still exists during
        // the second; the query "found" then matches only the second.
        const QString title = QStringLiteral("Groceries ") + QLatin1String(row.name);
        const QString id = create(QStringLiteral("# %1\n- milk\n- eggs").arg(title));
        Document *document = documentTitled(title);
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(run(row.givenBy, row.parameters).success);
        const QString typed = QStringLiteral("# %1\n- milk\n- eggs\n- bread").arg(title);
        state->saveEdit(*document, typed);
        // The user's line has to be in the body file before the replacement arrives, so that the
        // text there differs from the one the model was given.
        ASSERT_TRUE(waitUntil([&] { return bodyFile(*document) == typed; }));

        const KorvexCommandResult result =
            run("modify_document",
                {{"documentId", id}, {"action", "replace"}, {"content", QStringLiteral("# %1\n- oat milk\n- eggs").arg(title)}});

        ASSERT_TRUE(result.success) << result.message->toStdString();
        // Three texts meet here: the model was given milk and eggs, the user's text adds bread,
        // and the replacement turns milk into oat milk. Bread is missing from the replacement only
        // because the model never saw it, so it stays.
        EXPECT_EQ(bodyFile(*document), QStringLiteral("# %1\n- oat milk\n- eggs\n- bread").arg(title));

        // The model's next replacement, with nothing read in between, is made from its own last one.
        ASSERT_TRUE(run("modify_document", {{"documentId", id},
                                            {"action", "replace"},
                                            {"content", QStringLiteral("# %1\n- soy milk\n- eggs").arg(title)}})
                        .success);
        // The starting point is now the model's own oat milk and eggs, not the merged text.
        // Measured against the merged text, which has bread, the replacement would look as if the
        // model had removed that line.
        const QString merged = QStringLiteral("# %1\n- soy milk\n- eggs\n- bread").arg(title);
        EXPECT_EQ(bodyFile(*document), merged);
        EXPECT_TRUE(waitUntil([&] {
            const KorvexCommandResult read = run("read_document", {{"documentId", id}});
            return read.success && read.data->value("content") == merged;
        }));
    }
}

// The model's replacement and the user's text are too far apart to merge in the time a merge may take: the user's text
// stays, the model's is kept as a document of its own, and the answer says so.
TEST_F(ChangingCommandsTest, AReplaceThatCannotBeMergedLeavesTheDocumentAndKeepsTheNewTextApart)
{
    // A second provider over the same state with a small merge budget. The read and the
    // replacement call it directly, because run would use the fixture's provider with its default
    // budget.
    FolivoCommandProvider tight(state.get(), std::chrono::milliseconds(2000), MergeBudget{2, 4000});
    const QString id = create(QStringLiteral("# Plan\nmonday\ntuesday"));
    Document *document = documentTitled("Plan");
    ASSERT_TRUE(runTask(tight.execute(QStringLiteral("folivo.read_document"), {{"documentId", id}})).success);
    const QString typed = QStringLiteral("# Plan\nmonday\ntuesday\nwednesday");
    state->saveEdit(*document, typed);
    ASSERT_TRUE(waitUntil([&] { return bodyFile(*document) == typed; }));
    // None of these three lines equals a line of the text that was read, so the difference is too
    // large for the budget.
    const QString replacement = QStringLiteral("# Week\nMonday: rest\nTuesday: work");

    const KorvexCommandResult result = runTask(tight.execute(
        QStringLiteral("folivo.modify_document"), {{"documentId", id}, {"action", "replace"}, {"content", replacement}}));

    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message->startsWith(QStringLiteral("\"Plan\" changed while the new text was being written and the "
                                                          "two could not be merged, so it was left as it is. The new "
                                                          "text is kept in \"Plan (conflict ")))
        << result.message->toStdString();
    EXPECT_EQ(bodyFile(*document), typed);
    // Looked up by the start of the title, since the rest of it is not fixed by this test.
    const auto kept = std::find_if(state->documents().begin(), state->documents().end(), [](Document *d) {
        return d->title().startsWith(QStringLiteral("Plan (conflict "));
    });
    ASSERT_NE(kept, state->documents().end());
    // The kept document holds the replacement as it was sent, with nothing of the user's text
    // mixed in.
    EXPECT_EQ(bodyFile(**kept), replacement);
}

TEST_F(ChangingCommandsTest, ModifyLeavesADocumentSharedToReadOnlyAloneAndSaysWhy)
{
    const QString id = sharedBy(QStringLiteral("user_owner"), QStringLiteral("Their list"), QStringLiteral("- tea"),
                                QStringLiteral("read"));
    // The service is configured and the shared documents are loaded before one is opened; the copy
    // that opening returns is what the modify finds by id.
    state->collaboration()->configure(convex.get(), userText);
    runTask(state->collaboration()->loadSharedDocuments());
    Document *copy = runTask(state->openSharedDocument(id));
    ASSERT_NE(copy, nullptr);

    const KorvexCommandResult result =
        run("modify_document", {{"documentId", id}, {"action", "append"}, {"content", "- cake"}});

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "You may only read this document, so it was not changed.");
    EXPECT_EQ(bodyFile(*copy), "- tea");
    // The refusal must come before the text is queued. A pending change would be one that this
    // user may not send.
    EXPECT_FALSE(state->collaboration()->hasPendingLocalChanges());
}

TEST_F(ChangingCommandsTest, DeleteAndReplaceNeedTheExactTitle)
{
    create(QStringLiteral("# Reading list\nDune"));
    EXPECT_EQ(run("delete_document", {{"title", "shopping list"}}).message, "Document not found");
    // "list" is part of "Reading list" and would do for appending, but a replacement overwrites
    // the text, so a loose match is refused and the body stays as it was.
    EXPECT_EQ(run("modify_document", {{"title", "list"}, {"action", "replace"}, {"content", "gone"}}).message,
              "Document not found");
    EXPECT_EQ(bodyFile(*documentTitled("Reading list")), "# Reading list\nDune");
    // A loose title still serves appending.
    EXPECT_TRUE(run("modify_document", {{"title", "reading"}, {"action", "append"}, {"content", "Emma"}}).success);
    // Exact still allows for other case and for spaces around the title.
    EXPECT_EQ(run("delete_document", {{"title", "  READING LIST "}}).message, "Deleted: Reading list");
    EXPECT_EQ(documentTitled("Reading list"), nullptr);
}

TEST_F(ChangingCommandsTest, RenameKeepsTheTextAndRaisesTheVersionTwice)
{
    create(QStringLiteral("# Draft\nbody"));
    Document *document = documentTitled("Draft");
    const qint64 version = document->localVersion();
    EXPECT_EQ(run("rename_document", {{"title", "draft"}, {"newTitle", "Final"}}).message, "Renamed 'Draft' to 'Final'");
    EXPECT_EQ(document->title(), "Final");
    // One rename counts as two changes of the local version, so a document at version 3 ends at 5.
    EXPECT_EQ(document->localVersion(), version + 2);
    // The heading stays "# Draft" although the title is now "Final": renaming does not touch the
    // body.
    EXPECT_EQ(bodyFile(*document), "# Draft\nbody");
    EXPECT_EQ(run("rename_document", {{"title", "Final"}}).message, "New title is required");
}
} // namespace

namespace {
TEST_F(ChangingCommandsTest, FoldersAreMadeFilledListedAndDeletedByExactName)
{
    ASSERT_NE(state->folderService(), nullptr);
    state->folderService()->configure(userText); // as signing in does
    const KorvexCommandResult made = run("create_folder", {{"name", "Recipes"}, {"color", "Red"}});
    ASSERT_TRUE(made.success) << made.message->toStdString();
    // The colour "Red" is not refused; the folder is made and gets indigo instead.
    EXPECT_EQ(made.data->value("color"), "indigo");
    // A parent folder may be named by part of its name, in any case: "recip" finds "Recipes".
    EXPECT_TRUE(run("create_folder", {{"name", "Desserts"}, {"parentFolder", "recip"}}).success);

    // No folder is given. The text mentions recipes, and the document lands in the folder of that
    // name.
    const KorvexCommandResult placed = run("create_document", {{"content", "# Soup\nMy favourite recipes for winter"}});
    EXPECT_EQ(placed.message, "Created document: Soup (placed in folder)");
    EXPECT_EQ(placed.data->value("folderId"), made.data->value("folderId"));

    create(QStringLiteral("# Loose\ntext"));
    EXPECT_EQ(run("move_document", {{"title", "Loose"}, {"targetFolder", "Work"}}).message, "Folder not found: Work");
    EXPECT_EQ(run("move_document", {{"title", "Loose"}, {"targetFolder", "desserts"}}).message, "Moved 'Loose' to Desserts");
    // The schema's own "folder" names the target as well.
    EXPECT_EQ(run("move_document", {{"title", "Loose"}, {"folder", "recipes"}}).message, "Moved 'Loose' to Recipes");
    // Well formed as an id but belonging to no folder. The command has to fail and name it, not
    // make the folder at the top level; the count of two folders below confirms that "Stray" was
    // not made.
    const QString noFolder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(run("create_folder", {{"name", "Stray"}, {"parentFolder", noFolder}}).message,
              "Parent folder not found: " + noFolder);

    const KorvexCommandResult listed = run("list_folders", {{"includeDocumentCount", "1"}});
    EXPECT_EQ(listed.message, "Found 2 folders");
    const QJsonArray folders = list(listed, "folders");
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].toObject().value("name"), "Recipes");
    // Both documents are in "Recipes" by now: "Soup" was placed there on creation, and "Loose"
    // moved to "Desserts" and then on to "Recipes".
    EXPECT_EQ(folders[0].toObject().value("documentCount"), 2); // its own and its subfolder's
    // "Desserts" follows its parent in the list, one level down.
    EXPECT_EQ(folders[1].toObject().value("depth"), 1);

    // Deleting needs the whole name, so "recipe" finds nothing, while the space and the small
    // letter in " recipes" do no harm.
    EXPECT_EQ(run("delete_folder", {{"name", "recipe"}}).message, "Folder not found");
    EXPECT_EQ(run("delete_folder", {{"name", " recipes"}}).message, "Deleted folder: Recipes (documents moved to parent)");
}
} // namespace
