/*
 * Drives a navigator window with synthesised clicks, keys, focus and drag events, and checks the
 * rows it lists, the open document and what lands in the application state. Tests fill the store
 * and the folder service first, then call show(), which builds the window over the shared state,
 * and then read the rows back through the model. Changes to documents reach the list on a later
 * turn of the event loop, so the title helper runs pending events before it reads. Saves and
 * searches finish in tasks, which the tests wait for by condition, by a fixed pause or by draining
 * the global thread pool. The parameterised suites run one test body over several changes, ways of
 * gaining focus or orders of saving.
 */
#include "app/window/DocumentNavigator.h"

#include "app/state/support/AppStateFixture.h"

#include "app/state/FolderService.h"
#include "app/window/FolderEditorSheet.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorRowDelegate.h"
#include "app/window/NavigatorView.h"
#include "app/window/SearchField.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace {
/// Lets the tasks nobody waits for run for a while.
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(50))
{
    // The condition never holds, so the wait runs its full time while the event loop turns.
    // Running out of time is the expected end here, which is why the result is dropped.
    waitUntil([] { return false; }, time);
}
} // namespace

/// A navigator on screen over an application state whose user is signed in without a backend session.
class DocumentNavigatorTest : public AppStateFixture
{
protected:
    // The base fixture goes first because state comes from it. The user is in place before the
    // folder service is configured for that user, and folder() relies on both.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        state->folderService()->configure(userText);
    }

    void TearDown() override
    {
        // The navigator was built on *state, so it has to be gone before the base fixture takes
        // the state down.
        navigator.reset();
        AppStateFixture::TearDown();
    }

    // Builds a new navigator, replacing an earlier one, and returns once it is on screen. Row
    // rectangles and mouse positions are taken from the laid-out view, so the size is fixed and
    // the window must be exposed before a test clicks.
    DocumentNavigator &show()
    {
        navigator = std::make_unique<DocumentNavigator>(*state);
        navigator->resize(320, 640);
        navigator->show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        return *navigator;
    }

    /// A document of the user in the store and the list, updated that many minutes before the clock's time.
    Document *document(const QString &title, const QString &body = QString(), int minutesAgo = 0)
    {
        // Storing comes first, then the time is overwritten, saved and read back into the list, so
        // the list sorts by the time asked for. With minutesAgo 10 the document is dated 600
        // seconds before the clock and stands below one made with 5.
        Document *made = storedDocument(title, body, 1, 1);
        made->setUpdatedAt(clock.now().addSecs(-60 * minutesAgo));
        context().save();
        state->reloadDocuments();
        return made;
    }

    // Without a parent the new folder gets a null id as its parent, which puts it at the top
    // level.
    Folder *folder(const QString &name, Folder *parent = nullptr)
    {
        return state->folderService()->createFolder(name, FolderColor::green, parent ? parent->id() : QUuid());
    }

    // The rectangle is in the viewport's coordinates, which is what click() and the drag events
    // expect.
    QRect rectOf(int row) const { return navigator->view()->visualRect(navigator->model().index(row)); }

    void click(const QPoint &position)
    {
        // An item view receives its mouse events through its viewport, and the positions come from
        // visualRect(), so the click goes there and not to the view itself.
        QTest::mouseClick(navigator->view()->viewport(), Qt::LeftButton, {}, position);
    }

    void clickRowOf(Document *target) { click(rectOf(navigator->model().rowOf(target)).center()); }

    // Finds the row by pointer. The result is -1 when the folder has no row, so look up an inner
    // folder only while its parent is open.
    int rowOf(Folder *target) const
    {
        const QList<NavigatorRow> &rows = navigator->model().rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].folder == target)
                return i;
        }
        return -1;
    }

    /// The titles of the document rows shown, in order, once the changes waiting for the event loop are in.
    QStringList shownTitles() const
    {
        QCoreApplication::processEvents();
        QStringList titles;
        for (const NavigatorRow &row : navigator->model().rows()) {
            // Headings, folders and message rows carry no document and are passed over. Tests that
            // care about those rows look at the model's rows directly.
            if (row.document)
                titles.append(row.document->title());
        }
        return titles;
    }

    // Drops the text on the given row and returns whether the model took it. Row and column -1
    // with a valid parent index is Qt's way of saying "on this item" rather than between two
    // items.
    bool drop(const QString &text, int row)
    {
        QMimeData data;
        data.setText(text);
        return navigator->model().dropMimeData(&data, Qt::CopyAction, -1, -1, navigator->model().index(row));
    }

    // Null until show() is called. The helpers that look at rows, click or drop dereference it,
    // while document() and folder() work without it and are mostly used before.
    std::unique_ptr<DocumentNavigator> navigator;
};

TEST_F(DocumentNavigatorTest, ShowingTheColumnReadsTheStoreAndEveryFolderStartsClosed)
{
    // The documents go into the store without reloadDocuments(), so the list can have them only if
    // showing the navigator reads the store.
    Folder *work = folder(QStringLiteral("Work"));
    Document *filed = storedDocument(QStringLiteral("Filed"), QString());
    filed->setFolderId(work->id());
    storedDocument(QStringLiteral("Loose"), QString());
    context().save();

    show();

    EXPECT_EQ(shownTitles(), QStringList{"Loose"});
    // The filed document is missing from the titles because its folder is closed; the count of 1
    // shows that it was read all the same.
    EXPECT_EQ(navigator->model().row(rowOf(work)).count, 1);
    EXPECT_EQ(navigator->windowTitle(), QStringLiteral("Folivo"));
    EXPECT_EQ(navigator->searchField()->placeholderText(), QStringLiteral("Search or ask AI..."));
}

/// A change to a listed document that moves it in the list, made by its own setter and nothing else.
struct ListedChange
{
    const char *name;
    std::function<void(Document &older, const Folder &work)> make;
    // The document titles expected after the change, from top to bottom.
    QStringList shown;
};

class NavigatorFollowsADocument : public DocumentNavigatorTest, public ::testing::WithParamInterface<ListedChange>
{
};

TEST_P(NavigatorFollowsADocument, TheListShowsTheChangeOnTheNextTurn)
{
    Folder *work = folder(QStringLiteral("Work"));
    Document *older = document(QStringLiteral("Older"), QString(), 10);
    document(QStringLiteral("Newer"), QString(), 5);
    show();
    // Pins the order before the change: 5 minutes old stands above 10 minutes old. Otherwise a
    // list that was already in the expected order would pass.
    ASSERT_EQ(shownTitles(), (QStringList{"Newer", "Older"}));

    GetParam().make(*older, *work);

    EXPECT_EQ(shownTitles(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NavigatorFollowsADocument,
    ::testing::Values(ListedChange{"updatedLast",
                                   [](Document &older, const Folder &) {
                                       // The older document starts 10 minutes before the clock, so
                                       // 3600 seconds more dates it 50 minutes after the clock,
                                       // past the other one at 5 minutes before.
                                       older.setUpdatedAt(older.updatedAt().addSecs(3600));
                                   },
                                   {"Older", "Newer"}},
                      ListedChange{"filedInAClosedFolder",
                                   [](Document &older, const Folder &work) { older.setFolderId(work.id()); },
                                   {"Newer"}}),
    [](const ::testing::TestParamInfo<ListedChange> &info) { return std::string(info.param.name); });

TEST_F(DocumentNavigatorTest, TheChevronOpensAndClosesAFolder)
{
    Folder *work = folder(QStringLiteral("Work"));
    Folder *inner = folder(QStringLiteral("Inner"), work);
    Document *filed = document(QStringLiteral("Filed"));
    state->moveDocument({filed->id()}, work->id());
    show();
    const int row = rowOf(work);
    // Taken once and used for both clicks. Opening the folder adds rows below it, so its own row
    // and chevron stay where they are.
    const QRect chevron = NavigatorRowDelegate::chevronRect(rectOf(row), 0);

    click(rectOf(row).center()); // the name is no disclosure button
    EXPECT_TRUE(navigator->expandedFolderIds().isEmpty());
    click(chevron.center());
    EXPECT_EQ(navigator->expandedFolderIds(), QSet<QUuid>{work->id()});
    EXPECT_EQ(shownTitles(), QStringList{"Filed"});
    // An open folder lists its documents before its subfolders: the filed document takes row + 1
    // and the inner folder row + 2, one level deeper.
    EXPECT_EQ(rowOf(inner), row + 2);
    EXPECT_EQ(navigator->model().row(rowOf(inner)).depth, 1);
    click(chevron.center());
    EXPECT_TRUE(shownTitles().isEmpty());
}

TEST_F(DocumentNavigatorTest, ClickingADocumentRowOpensIt)
{
    document(QStringLiteral("First"));
    Document *second = document(QStringLiteral("Second"));
    show();
    QSignalSpy changes(navigator.get(), &DocumentNavigator::selectedDocumentChanged);

    clickRowOf(second);
    // Selecting the document that is already open must not signal again, so the spy below still
    // counts one change for the click and this call together.
    navigator->setSelectedDocument(second);

    EXPECT_EQ(navigator->selectedDocument(), second);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().first().value<Document *>(), second);
}

TEST_F(DocumentNavigatorTest, CreatingADocumentSelectsIt)
{
    show();
    QSignalSpy changes(navigator.get(), &DocumentNavigator::selectedDocumentChanged);

    navigator->newDocumentButton()->click();

    ASSERT_EQ(state->documents().size(), 1);
    Document *created = state->documents().first();
    EXPECT_EQ(created->title(), QStringLiteral("Untitled 1"));
    EXPECT_EQ(navigator->selectedDocument(), created);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(shownTitles(), QStringList{"Untitled 1"});
    // The view's highlighted row must follow a selection that was made in code and not by a click
    // on the row.
    EXPECT_TRUE(navigator->view()->selectionModel()->isRowSelected(navigator->model().rowOf(created)));
}

TEST_F(DocumentNavigatorTest, CreatingWhileSignedOutLeavesTheSelectionAlone)
{
    Document *open = document(QStringLiteral("Open"));
    show();
    navigator->setSelectedDocument(open);
    // Signing out after the selection is made leaves createDocument() without a user to create
    // for. The open document must then stay as it was, not be replaced by nothing.
    state->setCurrentUser(std::nullopt);

    navigator->createDocument();

    EXPECT_EQ(navigator->selectedDocument(), open);
}

// Two selections live side by side: the open document and the set of ticked ids. In edit mode a
// click on a row toggles its tick, and neither clicks nor arrow keys may touch the open document.
TEST_F(DocumentNavigatorTest, TicksInEditModeNeverChangeTheOpenDocument)
{
    Document *first = document(QStringLiteral("First"));
    Document *second = document(QStringLiteral("Second"));
    show();
    navigator->setSelectedDocument(first);
    QSignalSpy changes(navigator.get(), &DocumentNavigator::selectedDocumentChanged);

    navigator->editButton()->click();
    EXPECT_FALSE(navigator->deleteButton()->isEnabled());
    EXPECT_FALSE(navigator->moveButton()->isEnabled());
    clickRowOf(second);
    clickRowOf(first);
    // Moving the current row by key neither ticks a row nor opens one, so the set below still
    // holds just the two clicked documents.
    QTest::keyClick(navigator->view(), Qt::Key_Down);

    EXPECT_EQ(navigator->selectedDocumentIds(), (QSet<QUuid>{first->id(), second->id()}));
    EXPECT_TRUE(navigator->deleteButton()->isEnabled());
    EXPECT_EQ(navigator->selectedDocument(), first);
    EXPECT_TRUE(changes.isEmpty());

    // A second click takes the tick away again: from first and second, only first is left.
    clickRowOf(second);
    EXPECT_EQ(navigator->selectedDocumentIds(), QSet<QUuid>{first->id()});
    navigator->doneButton()->click();
    EXPECT_FALSE(navigator->isEditMode());
    EXPECT_TRUE(navigator->selectedDocumentIds().isEmpty());
    // Entering edit mode again starts with no ticks, so an earlier round cannot leak into a later
    // delete or move.
    navigator->setEditMode(true);
    EXPECT_TRUE(navigator->selectedDocumentIds().isEmpty());
    // isHidden() reports whether the widget itself was hidden, whatever the state of its parents,
    // so it tells which of the two buttons the mode has switched off.
    EXPECT_TRUE(navigator->editButton()->isHidden());
    EXPECT_FALSE(navigator->doneButton()->isHidden());
}

TEST_F(DocumentNavigatorTest, DeletingTheOpenDocumentClosesItBeforeItGoes)
{
    Document *open = document(QStringLiteral("Open"));
    Document *other = document(QStringLiteral("Other"));
    show();
    navigator->setSelectedDocument(open);
    bool listedWhenClosed = false;
    // Records whether the document is still in the state's list when the change is signalled.
    // Listeners may still hold the pointer at that moment, so the navigator has to let go of the
    // document before the state removes it.
    QObject::connect(navigator.get(), &DocumentNavigator::selectedDocumentChanged,
                     [&] { listedWhenClosed = state->documents().contains(open); });

    // Deleting a document that is not open leaves the selection alone. The flag is therefore set
    // by the second deletion.
    navigator->deleteDocument(other);
    EXPECT_EQ(navigator->selectedDocument(), open);
    navigator->deleteDocument(open);

    EXPECT_TRUE(listedWhenClosed);
    EXPECT_EQ(navigator->selectedDocument(), nullptr);
    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_TRUE(shownTitles().isEmpty());
}

TEST_F(DocumentNavigatorTest, DeletingTheTickedDocumentsEndsEditMode)
{
    Document *open = document(QStringLiteral("Open"));
    Document *ticked = document(QStringLiteral("Ticked"));
    Document *kept = document(QStringLiteral("Kept"));
    show();
    // The open document is one of the ticked ones, so the deletion has to close it as well as
    // remove it, and the untouched third one has to survive.
    navigator->setSelectedDocument(open);
    navigator->setEditMode(true);
    navigator->toggleSelection(open->id());
    navigator->toggleSelection(ticked->id());

    navigator->deleteButton()->click();

    EXPECT_EQ(navigator->selectedDocument(), nullptr);
    EXPECT_EQ(state->documents(), QList<Document *>{kept});
    EXPECT_FALSE(navigator->isEditMode());
    EXPECT_TRUE(navigator->selectedDocumentIds().isEmpty());
}

TEST_F(DocumentNavigatorTest, MovingTheTickedDocumentsFilesThemAndEndsEditMode)
{
    Folder *work = folder(QStringLiteral("Work"));
    Document *first = document(QStringLiteral("First"), QStringLiteral("# First"));
    Document *second = document(QStringLiteral("Second"), QStringLiteral("# Second"));
    show();
    navigator->setEditMode(true);
    navigator->toggleSelection(first->id());
    navigator->toggleSelection(second->id());

    // The call names only the target folder; the documents to move are the ticked ones.
    navigator->moveDocument(work->id());

    EXPECT_EQ(first->folderId(), work->id());
    EXPECT_EQ(second->folderId(), work->id());
    EXPECT_FALSE(navigator->isEditMode());
    EXPECT_TRUE(navigator->selectedDocumentIds().isEmpty());
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_EQ(navigator->model().row(rowOf(work)).count, 2);

    navigator->setEditMode(true);
    navigator->toggleSelection(first->id());
    // The command names no folder, which moves the ticked document out of its folder to the top
    // level. Second stays in the closed Work folder, so First is the one title shown.
    navigator->perform({.kind = NavigatorCommand::Kind::moveTickedDocuments});
    EXPECT_TRUE(first->folderId().isNull());
    EXPECT_EQ(shownTitles(), QStringList{"First"});
}

TEST_F(DocumentNavigatorTest, ADocumentDroppedOnAFolderMovesThere)
{
    Folder *work = folder(QStringLiteral("Work"));
    Document *first = document(QStringLiteral("First"), QStringLiteral("# First"));
    Document *second = document(QStringLiteral("Second"), QStringLiteral("# Second"));
    show();
    const qint64 version = first->localVersion();
    // mimeData() hands over a new object that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(
        navigator->model().mimeData({navigator->model().index(navigator->model().rowOf(first))}));

    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), Uuid::text(first->id()));
    EXPECT_TRUE(navigator->model().canDropMimeData(dragged.get(), Qt::CopyAction, -1, -1,
                                                   navigator->model().index(rowOf(work))));
    EXPECT_FALSE(navigator->model().canDropMimeData(dragged.get(), Qt::CopyAction, -1, -1,
                                                    navigator->model().index(navigator->model().rowOf(second))));
    // An invalid parent index stands for the list itself and not for a row, so there is no folder
    // to file into and the drop is refused.
    EXPECT_FALSE(navigator->model().canDropMimeData(dragged.get(), Qt::CopyAction, 0, 0, QModelIndex()));

    // Two ids on two lines: the drop is accepted, but only the first line is acted on, so First
    // moves and Second stays unfiled.
    EXPECT_TRUE(drop(dragged->text() + u'\n' + Uuid::text(second->id()), rowOf(work)));
    EXPECT_EQ(first->folderId(), work->id());
    // Filing a document counts as a local change, so its version has to grow with the move.
    EXPECT_GT(first->localVersion(), version);
    EXPECT_TRUE(second->folderId().isNull());

    // Refused in two ways: text that is no id at all, and a well-formed id that belongs to no
    // document.
    EXPECT_FALSE(drop(QStringLiteral("plain words"), rowOf(work)));
    EXPECT_FALSE(drop(Uuid::text(Uuid::random()), rowOf(work)));
    EXPECT_TRUE(second->folderId().isNull());
}

TEST_F(DocumentNavigatorTest, ADocumentDraggedOverAFolderRowIsTakenAndDroppedThere)
{
    Folder *work = folder(QStringLiteral("Work"));
    Document *first = document(QStringLiteral("First"), QStringLiteral("# First"));
    Document *second = document(QStringLiteral("Second"), QStringLiteral("# Second"));
    show();
    std::unique_ptr<QMimeData> dragged(
        navigator->model().mimeData({navigator->model().index(navigator->model().rowOf(first))}));
    ASSERT_TRUE(dragged);
    QWidget *viewport = navigator->view()->viewport();
    // What a drag over the list delivers, as the window system hands it on.
    const auto dragOver = [&](const QPoint &position) {
        // A drag has to enter the viewport before it can move over it. The answer is taken from
        // the move event, because whether a drop is allowed depends on the row under the pointer.
        QDragEnterEvent enter(position, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(position, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted();
    };

    EXPECT_FALSE(dragOver(rectOf(navigator->model().rowOf(second)).center())) << "a document row takes no drop";
    ASSERT_TRUE(dragOver(rectOf(rowOf(work)).center()));
    // This local event hides the fixture's drop() helper. It follows the drag over the folder row
    // at the same position, so the view handles it as the end of that drag.
    QDropEvent drop(rectOf(rowOf(work)).center(), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);

    EXPECT_EQ(first->folderId(), work->id());
    EXPECT_TRUE(second->folderId().isNull());
}

TEST_F(DocumentNavigatorTest, DeletingAFolderKeepsTheOpenDocumentOpen)
{
    Folder *work = folder(QStringLiteral("Work"));
    Document *filed = document(QStringLiteral("Filed"));
    state->moveDocument({filed->id()}, work->id());
    show();
    navigator->setSelectedDocument(filed);
    // Opens the folder, so the document has a visible row before the folder goes away.
    navigator->toggleFolder(work->id());

    // Deleting is the last entry of a folder's menu. The test goes by that position, so a new
    // entry at the end would make it perform something else.
    navigator->perform(navigator->menuFor(rowOf(work)).last().command);
    // The folder is removed in a task that perform() does not wait for, so the event loop has to
    // run before the outcome is checked.
    settle();

    EXPECT_TRUE(state->folderService()->folders().isEmpty());
    EXPECT_EQ(navigator->selectedDocument(), filed);
    EXPECT_EQ(shownTitles(), QStringList{"Filed"});
    EXPECT_TRUE(navigator->view()->selectionModel()->isRowSelected(navigator->model().rowOf(filed)));
}

TEST_F(DocumentNavigatorTest, AddSubfolderOpensTheSheetForAFolderInside)
{
    Folder *work = folder(QStringLiteral("Work"));
    show();

    // The entry for a subfolder is the second in the folder's menu, and this index depends on that
    // order.
    navigator->perform(navigator->menuFor(rowOf(work))[1].command);
    ASSERT_TRUE(navigator->folderSheet());
    navigator->folderSheet()->nameField()->setText(QStringLiteral("Inner"));
    navigator->folderSheet()->saveButton()->click();
    settle();

    ASSERT_EQ(state->folderService()->children(work->id()).size(), 1);
    EXPECT_EQ(state->folderService()->children(work->id()).first()->name(), QStringLiteral("Inner"));
    // Saving dismisses the sheet, after which the navigator returns null for it.
    EXPECT_EQ(navigator->folderSheet(), nullptr);
    EXPECT_EQ(navigator->model().row(rowOf(work)).folder, work);
}

TEST_F(DocumentNavigatorTest, TypingSearchesTitlesAndBodiesAtOnceAndClearingShowsTheTree)
{
    document(QStringLiteral("Budget"), QStringLiteral("numbers"), 3);
    document(QStringLiteral("Notes"), QStringLiteral("the budget for May"), 1);
    document(QStringLiteral("Travel"), QStringLiteral("trains"), 2);
    show();
    navigator->searchField()->setFocus();

    QTest::keyClicks(navigator->searchField(), QStringLiteral("bud"));

    EXPECT_EQ(navigator->searchQuery(), QStringLiteral("bud"));
    // Title hits stand before body hits: Budget comes first although it is 3 minutes old and Notes
    // 1, because Notes has the word only in its body.
    EXPECT_EQ(shownTitles(), (QStringList{"Budget", "Notes"}));
    const QList<NavigatorRow> &rows = navigator->model().rows();
    EXPECT_EQ(rows.first().text, QStringLiteral("Results"));
    EXPECT_EQ(rows.last().matchType, SearchMatchType::contentOnly(QStringLiteral("the budget for May")));

    // The keys are added to what is in the field, so the query becomes "budzz", which matches
    // nothing.
    QTest::keyClicks(navigator->searchField(), QStringLiteral("zz"));
    EXPECT_EQ(navigator->model().rows().last().kind, NavigatorRow::Kind::noResults);

    navigator->searchField()->selectAll();
    QTest::keyClick(navigator->searchField(), Qt::Key_Backspace);
    EXPECT_TRUE(navigator->searchResults().isEmpty());
    // With the query gone the list is back to newest first: 1, 2 and 3 minutes old.
    EXPECT_EQ(shownTitles(), (QStringList{"Notes", "Travel", "Budget"}));
    EXPECT_EQ(navigator->model().rows().first().text, QStringLiteral("Documents"));
}

TEST_F(DocumentNavigatorTest, TheBodiesAreReadWhenTheUserComesToTheFieldAndFollowEveryWrite)
{
    Document *notes = document(QStringLiteral("Notes"), QStringLiteral("the budget for May"));
    Document *plans = document(QStringLiteral("Plans"), QStringLiteral("trains"));
    show();
    // The keyboard focus belongs to the active window, so the click on the field must not come
    // before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    const auto search = [this](const QString &query) {
        // Typing replaces the selected text, so each search starts from a fresh query instead of
        // extending the last one.
        navigator->searchField()->selectAll();
        QTest::keyClicks(navigator->searchField(), query);
        return shownTitles();
    };

    QTest::mouseClick(navigator->searchField(), Qt::LeftButton);
    // The bodies are read on the global thread pool. Moving the file before that work is done
    // would make the read fail and the search miss the document.
    QThreadPool::globalInstance()->waitForDone();
    // Read ahead: the first key reads no file.
    const QString path = notes->fileURL().toLocalFile();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    EXPECT_EQ(search(QStringLiteral("budget")), QStringList{"Notes"});
    // Put back before the next save and search, which use the documents in their usual place.
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));

    plans->content = QStringLiteral("the budget for June");
    state->sync().save(plans, plans->content);
    ASSERT_TRUE(bodyFile(*plans).has_value()); // landed
    EXPECT_EQ(search(QStringLiteral("june")), QStringList{"Plans"});
    QStringList both = search(QStringLiteral("budget"));
    // Both are body hits, and their order is not what is tested here, so they are sorted before
    // the comparison.
    both.sort();
    EXPECT_EQ(both, (QStringList{"Notes", "Plans"}));
    // The word was in the body before the save. Finding nothing shows that the old text was
    // replaced and not kept beside the new one.
    EXPECT_EQ(search(QStringLiteral("trains")), QStringList{});
}

TEST_F(DocumentNavigatorTest, ABodySavedAfterTheReadAheadIsReadAheadAgainBeforeTheNextKey)
{
    document(QStringLiteral("Notes"), QStringLiteral("the budget for May"));
    Document *plans = document(QStringLiteral("Plans"), QStringLiteral("trains"));
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    QTest::mouseClick(navigator->searchField(), Qt::LeftButton);
    QThreadPool::globalInstance()->waitForDone();

    plans->content = QStringLiteral("the budget for June");
    state->sync().save(plans, plans->content);
    // The order matters: the event loop first lets the save land and the new read start, then the
    // pool is drained. waitForDone() returns at once while nothing is queued.
    settle();
    QThreadPool::globalInstance()->waitForDone();
    // Its file away: the key finds the new text only in what was read ahead.
    const QString path = plans->fileURL().toLocalFile();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    QTest::keyClicks(navigator->searchField(), QStringLiteral("june"));
    const QStringList found = shownTitles();
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    EXPECT_EQ(found, QStringList{"Plans"});
}

/// How the search field comes to the focus.
enum class FocusRoad {
    activatedWindowHandsItBack,
    click,
    shortcut,
};

class SearchFieldFocusTest : public DocumentNavigatorTest, public testing::WithParamInterface<FocusRoad>
{
protected:
    // Brings the focus event to the field in the way the parameter names. The navigator must
    // already be shown.
    void bringFocus()
    {
        switch (GetParam()) {
        case FocusRoad::activatedWindowHandsItBack: {
            // Sent straight to the field, so the reason is exactly the one under test and does not
            // depend on what the window system does. The event alone does not move the
            // application's focus.
            QFocusEvent activated(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(navigator->searchField(), &activated);
            break;
        }
        case FocusRoad::click:
            QTest::mouseClick(navigator->searchField(), Qt::LeftButton);
            break;
        case FocusRoad::shortcut: {
            QFocusEvent shortcut(QEvent::FocusIn, Qt::ShortcutFocusReason);
            QApplication::sendEvent(navigator->searchField(), &shortcut);
            break;
        }
        }
    }

    /// Moves the documents folder away while the query is typed: only bodies read ahead are found.
    QStringList searchWithTheFilesAway(const QString &query)
    {
        // Reads already under way must end before the folder disappears, or they would fail and
        // the search would find too little.
        QThreadPool::globalInstance()->waitForDone();
        const QString folder = QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR"));
        EXPECT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
        QTest::keyClicks(navigator->searchField(), query);
        // The titles are kept before the folder comes back, so the result rests on what was in
        // memory.
        const QStringList found = shownTitles();
        // The folder is restored before the caller compares the result, so a failed comparison
        // cannot leave it away.
        EXPECT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
        return found;
    }
};

TEST_P(SearchFieldFocusTest, TheBodiesAreReadAheadHoweverTheFieldCameToTheFocus)
{
    document(QStringLiteral("Notes"), QStringLiteral("the budget for May"));
    show();
    bringFocus();
    EXPECT_EQ(searchWithTheFilesAway(QStringLiteral("budget")), QStringList{"Notes"}) << "the key read no file";
}

INSTANTIATE_TEST_SUITE_P(Roads, SearchFieldFocusTest,
                         testing::Values(FocusRoad::activatedWindowHandsItBack, FocusRoad::click, FocusRoad::shortcut));

using SearchFieldReadAheadTest = SearchFieldFocusTest;

// The alias gives the same fixture a second suite name, so this test can be instantiated with one
// way of gaining focus instead of all three.
TEST_P(SearchFieldReadAheadTest, GoesOnSliceBySliceUntilEveryBodyIsRead)
{
    constexpr int count = 5;
    for (int i = 0; i < count; ++i)
        storedDocument(QStringLiteral("Notes %1").arg(i), QStringLiteral("the budget"));
    context().save();
    state->reloadDocuments();
    show();
    // Set before the focus arrives, because the focus starts the first slice. Five bodies in
    // slices of 2 take three turns: 2, 2 and 1. A read that stopped after the first slice would
    // find 2.
    navigator->setReadAheadSlice(2);
    bringFocus();
    QTest::qWait(20); // the next slices, a turn of the event loop each
    EXPECT_EQ(searchWithTheFilesAway(QStringLiteral("budget")).size(), count);
}

INSTANTIATE_TEST_SUITE_P(WindowRoad, SearchFieldReadAheadTest, testing::Values(FocusRoad::activatedWindowHandsItBack));

/// The document open in the list, saved a while after the others: where it goes, and what the list keeps.
struct SaveCase
{
    const char *name;
    /// The documents saved one after the other, newest last.
    QStringList saved;
    /// The list's order once they are in.
    QStringList order;
    // GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of
    // the struct.
    friend void PrintTo(const SaveCase &c, std::ostream *out) { *out << c.name; }
};

class SavedDocumentTest : public DocumentNavigatorTest, public testing::WithParamInterface<SaveCase>
{
protected:
    void SetUp() override
    {
        DocumentNavigatorTest::SetUp();
        // A folder open above the loose documents, newest first, enough of them to scroll.
        Folder *work = folder(QStringLiteral("Work"));
        // The loose documents are dated 60 to 99 minutes back, so "Old 0" is the newest of them,
        // and the filed one 100.
        state->moveDocument({document(QStringLiteral("Filed"), QString(), 100)->id()}, work->id());
        for (int i = 0; i < 40; ++i)
            document(QStringLiteral("Old %1").arg(i), QString(), 60 + i);
        // The map's size is read before the insertion, so Plans, Notes and Ideas are 0, 1 and 2
        // minutes old and list in that order above the old ones.
        for (const QString &title : {QStringLiteral("Plans"), QStringLiteral("Notes"), QStringLiteral("Ideas")})
            m_documents.insert(title, document(title, QStringLiteral("words"), int(m_documents.size())));
        show();
        // Which folders are open is kept by the navigator, so this has to follow show().
        navigator->toggleFolder(work->id());
    }

    void save(const QString &title)
    {
        Document *saved = m_documents.value(title);
        const QDateTime before = saved->updatedAt();
        // Plans is dated at the clock's own time. Without moving the clock a save would give it
        // the same time again, and the wait below would see no change.
        clock.advance(1000);
        state->saveEdit(*saved, QStringLiteral("more words"));
        // The new time arrives after saveEdit() has returned. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return saved->updatedAt() != before; }));
    }

    // Five titles are enough: the filed document in the open folder, the three recent ones and the
    // first of the old ones.
    QStringList shownOrder() const { return shownTitles().mid(0, 5); }

    // The three recent documents by title. The filed and the old ones are not in it, so looking
    // them up gives null.
    QHash<QString, Document *> m_documents;
};

TEST_P(SavedDocumentTest, GoesToTheTopOfItsFolderAndTheListKeepsItsStateAndPlace)
{
    Document *open = m_documents.value(GetParam().saved.first());
    navigator->view()->setFocus();
    clickRowOf(open);
    // Scrolled after the click, since making a row current may scroll the list itself. The same
    // value has to be there after the saves.
    navigator->view()->verticalScrollBar()->setValue(2);
    // A model reset would make the view drop its current row. Counting none shows that the rows
    // were moved in place.
    QSignalSpy resets(&navigator->model(), &QAbstractItemModel::modelReset);
    const QSet<QUuid> expanded = navigator->expandedFolderIds();

    for (const QString &title : GetParam().saved)
        save(title);

    EXPECT_EQ(shownOrder(), GetParam().order);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(navigator->selectedDocument(), open);
    EXPECT_EQ(navigator->view()->currentIndex().row(), navigator->model().rowOf(open));
    EXPECT_EQ(navigator->expandedFolderIds(), expanded);
    EXPECT_EQ(navigator->view()->verticalScrollBar()->value(), 2);
    EXPECT_TRUE(navigator->view()->hasFocus());
    // The rows are drawn where they now are.
    for (const QString &title : GetParam().order.mid(1)) {
        // "Old 0" is not in the map, so null is looked up for it; the check below covers a lookup
        // that finds no row.
        const int row = navigator->model().rowOf(m_documents.value(title, nullptr));
        if (row >= 0)
            EXPECT_EQ(navigator->view()->indexAt(rectOf(row).center()).row(), row) << title.toStdString();
    }
}

// In the last case Notes is saved, then Ideas, then Notes again, so Notes ends on top, Ideas
// second and the unsaved Plans third. Filed stays first throughout, because its open folder stands
// above the loose documents.
INSTANTIATE_TEST_SUITE_P(
    , SavedDocumentTest,
    testing::Values(
        SaveCase{"theNewestStaysFirst", {"Plans"}, {"Filed", "Plans", "Notes", "Ideas", "Old 0"}},
        SaveCase{"anOlderOneComesFirst", {"Ideas"}, {"Filed", "Ideas", "Plans", "Notes", "Old 0"}},
        SaveCase{"threeSavesInARow", {"Notes", "Ideas", "Notes"}, {"Filed", "Notes", "Ideas", "Plans", "Old 0"}}),
    [](const testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

// A plain test on a parameterised fixture: it has no parameter, so neither it nor the helpers it
// uses may call GetParam().
TEST_F(SavedDocumentTest, ASaveDuringASearchKeepsTheResultsAndTheQuery)
{
    navigator->searchField()->setFocus();
    QTest::keyClicks(navigator->searchField(), QStringLiteral("words"));
    const QStringList results = shownTitles();
    ASSERT_EQ(results, (QStringList{"Plans", "Notes", "Ideas"}));
    QSignalSpy resets(&navigator->model(), &QAbstractItemModel::modelReset);

    save(QStringLiteral("Ideas"));
    save(QStringLiteral("Notes"));

    // The saves make Ideas and Notes newer than Plans, and the new text still contains the query.
    // Even so the hits keep the order they had when the query was typed.
    EXPECT_EQ(shownTitles(), results);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(navigator->searchQuery(), QStringLiteral("words"));
    EXPECT_TRUE(navigator->searchField()->hasFocus());
}

TEST_F(DocumentNavigatorTest, ASecondUserSearchesNoneOfTheFirstUsersBodies)
{
    document(QStringLiteral("Notes"), QStringLiteral("the secret budget"));
    show();
    navigator->searchField()->setFocus();
    QTest::keyClicks(navigator->searchField(), QStringLiteral("secret"));
    // Shows first that the word can be found, so the empty result for the second user means
    // something.
    ASSERT_EQ(shownTitles(), QStringList{"Notes"});

    const QString other = QStringLiteral("user_other");
    state->setCurrentUser(SignInUser{other, other + QStringLiteral("@example.com"), std::nullopt});
    // Stored under the second user's id, so that user has a document of their own to search.
    storedDocument(QStringLiteral("Theirs"), QStringLiteral("nothing of note"), 1, 1, deterministicUUID(other));
    state->reloadDocuments();
    navigator->searchField()->selectAll();
    QTest::keyClicks(navigator->searchField(), QStringLiteral("secret"));
    EXPECT_EQ(shownTitles(), QStringList{});
    navigator->searchField()->selectAll();
    QTest::keyClicks(navigator->searchField(), QStringLiteral("note"));
    // A hit in the second user's own body shows that search still works after the switch, and that
    // the empty result above is not just a search that stopped answering.
    EXPECT_EQ(shownTitles(), QStringList{"Theirs"});
}

TEST_F(DocumentNavigatorTest, ReturnOnAnEmptyFieldOnlyLogs)
{
    show();
    // Starts after show(), so lines logged while the window comes up stay out of the exact
    // comparison below.
    LogCapture log;

    QTest::keyClick(navigator->searchField(), Qt::Key_Return);

    EXPECT_EQ(log.lines(), (QStringList{"[DocumentNavigator] triggerAgenticSearch called with query: ''",
                                        "[DocumentNavigator] Empty query, returning"}));
    EXPECT_FALSE(navigator->isAgenticSearching());
    EXPECT_TRUE(navigator->agenticSearchStatus().isEmpty());
}

TEST_F(DocumentNavigatorTest, AFailedAISearchShowsWhyAndKeepsTheHits)
{
    document(QStringLiteral("Budget"), QStringLiteral("numbers"));
    show();
    navigator->searchField()->setFocus();
    QTest::keyClicks(navigator->searchField(), QStringLiteral("budget"));
    QSignalSpy searching(navigator.get(), &DocumentNavigator::isAgenticSearchingChanged);

    QTest::keyClick(navigator->searchField(), Qt::Key_Return);
    EXPECT_EQ(navigator->searchField()->query(), QStringLiteral("budget"));
    EXPECT_TRUE(navigator->searchField()->hasFocus());
    EXPECT_TRUE(navigator->isAgenticSearching());
    // The progress row is added below the hits, which stay listed while the search runs.
    EXPECT_EQ(navigator->model().rows().last().kind, NavigatorRow::Kind::searchProgress);
    EXPECT_EQ(navigator->model().rows().last().text, QStringLiteral("Understanding your request..."));

    // The embedded backend has no language model: the search fails.
    ASSERT_TRUE(waitUntil([&] { return !navigator->isAgenticSearching(); }));
    EXPECT_TRUE(navigator->agenticSearchStatus().startsWith(QStringLiteral("Search failed: ")));
    EXPECT_EQ(shownTitles(), QStringList{"Budget"});
    // One change when the search starts and one when it fails, with none in between.
    EXPECT_EQ(searching.size(), 2);
}

TEST_F(DocumentNavigatorTest, TheProgressIndicatorShowsOnlyWhileLoadingAnEmptyLibrary)
{
    show();
    QList<std::pair<bool, bool>> seen; // loading and nothing listed, progress indicator shown
    QObject::connect(state.get(), &AppState::isLoadingDocumentsChanged, [&] {
        seen.append({state->isLoadingDocuments() && state->documents().isEmpty(), navigator->showsLoadingIndicator()});
    });

    runTask(state->handleSignIn(user()));
    runTask(state->loadDocuments());
    // From here on the list is not empty, so the next load must run without the indicator.
    document(QStringLiteral("Listed"));
    runTask(state->loadDocuments());

    ASSERT_FALSE(seen.isEmpty());
    // Without a moment of loading an empty library, the comparison below could pass with an
    // indicator that never shows.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto &entry) { return entry.first; }));
    for (const auto &[emptyAndLoading, indicator] : seen)
        EXPECT_EQ(indicator, emptyAndLoading);
    EXPECT_FALSE(navigator->showsLoadingIndicator());
}

TEST_F(DocumentNavigatorTest, OpeningASharedEntrySelectsItsDocumentWhenOneComesBack)
{
    Document *shared = document(QStringLiteral("Shared"));
    show();
    SharedDocumentInfo listed;
    listed.documentId = Uuid::text(shared->id());
    SharedDocumentInfo unknown;
    unknown.documentId = Uuid::text(Uuid::random());

    navigator->openSharedEntry(unknown);
    // Nothing is expected to happen for an unknown id, so there is no condition to wait for and a
    // fixed pause has to do. The listed entry below can be waited for by its result.
    settle();
    EXPECT_EQ(navigator->selectedDocument(), nullptr);

    navigator->openSharedEntry(listed);
    EXPECT_TRUE(waitUntil([&] { return navigator->selectedDocument() == shared; }));
}
