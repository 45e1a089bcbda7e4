/*
 * Shows the document library as a list of rows and turns clicks, drops, menu commands and searches
 * into calls on the app state, the folder service and the collaboration service. Each action
 * changes a member or one of these services. rebuildNow() then gathers all of that state into one
 * NavigatorTreeInput, and the model takes the rows computed from it. Signals from the services
 * lead back to the same rebuild, either at once or gathered into one on the next turn of the event
 * loop. Bodies for the local search are read ahead in slices while the search field is in use, and
 * dropped when the search ends.
 */
#include "app/window/DocumentNavigator.h"

#include "Models/Document.h"
#include "Models/DocumentChanges.h"
#include "Models/Folder.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/AppState.h"
#include "app/state/FolderService.h"
#include "app/state/NLSearchService.h"
#include "app/window/FolderEditorSheet.h"
#include "app/window/FolivoStyle.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorSearch.h"
#include "app/window/NavigatorView.h"
#include "app/window/PendingInvitationsSheet.h"
#include "app/window/SearchField.h"
#include "app/window/ShareDocumentSheet.h"
#include "platform/DestructiveCommand.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {
using Kind = NavigatorRow::Kind;

constexpr int searchMarginX = 12;
constexpr int searchMarginY = 8;
constexpr int toolbarSpacing = 12;
const QString logPrefix = QStringLiteral("[DocumentNavigator] ");

void log(const QString &text)
{
    Log::line(logPrefix + text);
}

/// Awaits a sharing operation and drops its failure: the entry simply stays in its list.
QCoro::Task<void> quietly(QCoro::Task<void> operation)
{
    // The callers drop the returned task, so an exception leaving this coroutine would reach
    // nobody; it ends here as a log line.
    try {
        co_await std::move(operation);
    } catch (...) {
        log(QStringLiteral("A sharing operation failed: ") + errorDescription(std::current_exception()));
    }
}
} // namespace

// The app state is used by reference for the whole life of the navigator and must outlive it. Its
// folder service and collaboration service must already exist, because connectState() and
// rebuildNow() use both before the constructor returns.
DocumentNavigator::DocumentNavigator(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_model(new NavigatorModel(this))
    , m_pages(new QStackedLayout(this))
    , m_searchField(new SearchField(searchPlaceholder, this))
    , m_view(new NavigatorView(*m_model, this))
{
    setWindowTitle(QStringLiteral("Folivo"));

    auto *loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *indicator = new QProgressBar(loading);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage, as the length of the load
    // is not known.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(120);
    loadingLayout->addWidget(indicator, 0, Qt::AlignCenter);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(searchMarginX, searchMarginY, searchMarginX, searchMarginY);
    searchRow->addWidget(m_searchField);
    column->addLayout(searchRow);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    column->addWidget(m_view);
    m_view->setFrameShape(QFrame::NoFrame);

    // The order counts: updatePages() and showsLoadingIndicator() address the pages by index, 0
    // for the loading page and 1 for the content.
    m_pages->addWidget(loading);
    m_pages->addWidget(content);

    m_model->setDropHandler([this](const QStringList &texts, Folder *folder) { return handleDrop(texts, folder); });
    // The filter sees the field's focus and mouse events, which start and end the reading ahead of
    // bodies.
    m_searchField->installEventFilter(this);
    // Both signals may report the same text; setSearchQuery() returns early for a query it already
    // holds, so the second report costs nothing.
    connect(m_searchField, &SearchField::textTyped, this, &DocumentNavigator::setSearchQuery);
    connect(m_searchField, &SearchField::queryChanged, this, &DocumentNavigator::setSearchQuery);
    connect(m_searchField, &SearchField::submitted, this, &DocumentNavigator::triggerAgenticSearch);
    connect(m_view, &NavigatorView::toggleRequested, this, &DocumentNavigator::onToggleRequested);
    connect(m_view, &NavigatorView::rowActivated, this, &DocumentNavigator::onRowActivated);
    connect(m_view, &NavigatorView::tickRequested, this, &DocumentNavigator::onTickRequested);
    connect(m_view, &NavigatorView::menuRequested, this,
            [this](int row, const QPoint &position) { showMenu(menuFor(row), position); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DocumentNavigator::onViewSelectionChanged);

    // The signals are connected and the followed documents recorded first, then the first rows are
    // built from what the app state holds now.
    connectState();
    rebuildNow();
}

Document *DocumentNavigator::selectedDocument() const
{
    return m_selectedDocument;
}

// Null clears the selection. The member is set before the view is synced and the signal sent, so a
// listener that asks for the selected document gets the new one, and a nested call with the same
// document stops at the first test.
void DocumentNavigator::setSelectedDocument(Document *document)
{
    if (document == m_selectedDocument)
        return;
    m_selectedDocument = document;
    syncViewSelection();
    Q_EMIT selectedDocumentChanged(document);
}

void DocumentNavigator::createDocument()
{
    if (Document *document = m_appState.createDocument())
        setSelectedDocument(document);
}

// Runs the local search on every change of the query, without waiting for submission. An empty
// query empties the results, which brings the tree back.
void DocumentNavigator::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    // Stored before the field is told: if setQuery() reports the change back through queryChanged,
    // the nested call finds an equal query and returns.
    m_searchQuery = query;
    m_searchField->setQuery(query);
    // A query cleared while the field has no focus ends the search here, since no FocusOut will
    // follow to do it. With the focus still in the field the bodies stay for the next key.
    if (query.isEmpty() && !m_searchField->hasFocus())
        dropSearchBodies();
    m_searchResults =
        query.isEmpty() ? QList<SearchResult>() : NavigatorSearch::localSearch(query, ownDocuments(), m_searchBodies);
    rebuildNow();
    Q_EMIT searchQueryChanged(query);
}

void DocumentNavigator::triggerAgenticSearch()
{
    log(QStringLiteral("triggerAgenticSearch called with query: '") + m_searchQuery + u'\'');
    if (m_searchQuery.isEmpty()) {
        log(QStringLiteral("Empty query, returning"));
        return;
    }
    // begin() hands out the token for this run; the run checks it after its wait to learn whether
    // a later one has replaced it.
    performAgenticSearch(m_searchRequest.begin());
}

// Runs one search through the service and shows either its results or a status telling of the
// failure. The busy flag and status are set before the wait, so the rows show the search under
// way.
QCoro::Task<void> DocumentNavigator::performAgenticSearch(CancellationToken token)
{
    log(QStringLiteral("performAgenticSearch starting..."));
    setAgenticSearching(true);
    setAgenticSearchStatus(QStringLiteral("Understanding your request..."));
    const QList<Document *> own = ownDocuments();
    log(QStringLiteral("Calling nlSearchService.agenticSearch with %1 documents").arg(own.size()));

    // The navigator may be destroyed while the answer is awaited. The guarded pointer lives in the
    // coroutine's frame and is tested before any member is touched again.
    const QPointer<DocumentNavigator> self(this);
    std::optional<QList<NLSearchService::AgenticSearchResult>> answers;
    QString failure;
    // A failure is only noted here, so that success and failure both pass the same test for a
    // destroyed navigator or a cancelled token before they change what is shown.
    try {
        answers = co_await m_appState.nlSearchService()->agenticSearch(m_searchQuery, own);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // A newer search has taken over: its answer is the one to show.
    if (!self || token.isCancelled())
        co_return;
    if (answers) {
        log(QStringLiteral("Got %1 results").arg(answers->size()));
        // The list of own documents is taken afresh, as documents may have come or gone during the
        // wait; the list sent with the request can be out of date.
        setSearchResults(NavigatorSearch::semanticResults(*answers, ownDocuments()));
        setAgenticSearchStatus(NavigatorSearch::foundStatus(answers->size()));
    } else {
        const bool embedded = m_appState.usesEmbeddedBackend();
        setAgenticSearchStatus(NavigatorSearch::failedStatus(failure, embedded));
    }
    // Reached only by a run that was not replaced. A cancelled one leaves the flag alone, because
    // it now belongs to the newer search.
    setAgenticSearching(false);
}

QList<Document *> DocumentNavigator::ownDocuments() const
{
    return NavigatorTree::ownDocuments(m_appState.documents(), collaboration().sharedByMe(),
                                       collaboration().sharedWithMe());
}

void DocumentNavigator::toggleFolder(const QUuid &folderId)
{
    // remove() tells whether the id was in the set: an expanded folder is collapsed by the removal
    // itself, and only an id that was absent is inserted.
    if (!m_expandedFolderIds.remove(folderId))
        m_expandedFolderIds.insert(folderId);
    rebuildNow();
}

// Entering and leaving both start without ticks, even when the mode stays the same. Leaving also
// selects the row of the open document again, since syncViewSelection() keeps the list without a
// selection during edit mode.
void DocumentNavigator::setEditMode(bool editMode)
{
    const bool changed = editMode != m_isEditMode;
    m_isEditMode = editMode;
    m_selectedDocumentIds.clear();
    m_model->setEditMode(editMode);
    m_model->setTickedIds({});
    if (!editMode)
        syncViewSelection();
    updateToolbar();
    if (changed)
        Q_EMIT isEditModeChanged(editMode);
}

void DocumentNavigator::toggleSelection(const QUuid &documentId)
{
    if (!m_selectedDocumentIds.remove(documentId))
        m_selectedDocumentIds.insert(documentId);
    m_model->setTickedIds(m_selectedDocumentIds);
    updateToolbar();
}

void DocumentNavigator::moveDocumentToFolder(Document *document, const QUuid &folderId)
{
    m_appState.moveDocument({document->id()}, folderId);
}

void DocumentNavigator::moveDocument(const QUuid &folderId)
{
    // The ticked ids must be used before edit mode ends, because setEditMode() clears them.
    // deleteSelectedDocuments() keeps the same order.
    m_appState.moveDocument(m_selectedDocumentIds, folderId);
    setEditMode(false);
}

void DocumentNavigator::deleteDocument(Document *document)
{
    // The selection is given up before the deletion, so that listeners of selectedDocumentChanged
    // let go of the document while it still exists.
    if (m_selectedDocument && m_selectedDocument->id() == document->id())
        setSelectedDocument(nullptr);
    m_appState.deleteDocument(document);
}

void DocumentNavigator::deleteSelectedDocuments()
{
    if (m_selectedDocument && m_selectedDocumentIds.contains(m_selectedDocument->id()))
        setSelectedDocument(nullptr);
    m_appState.deleteDocuments(m_selectedDocumentIds);
    setEditMode(false);
}

// Takes a drop only if its first text is the id of a listed document; further texts are ignored.
// False is returned for an empty drop, a missing folder, a text that is no id and an unknown id.
bool DocumentNavigator::handleDrop(const QStringList &texts, Folder *folder)
{
    if (texts.isEmpty() || !folder)
        return false;
    const std::optional<QUuid> id = Uuid::parse(texts.first());
    if (!id)
        return false;
    for (Document *document : m_appState.documents()) {
        if (document->id() == *id) {
            moveDocumentToFolder(document, folder->id());
            return true;
        }
    }
    return false;
}

// Carries out the command a menu entry was built with. Which fields of the command are read
// depends on its kind: a new folder uses folderId as its parent, while editing one passes the
// folder and a null parent id.
void DocumentNavigator::perform(const NavigatorCommand &command)
{
    using CommandKind = NavigatorCommand::Kind;
    switch (command.kind) {
    case CommandKind::newFolder:
        showFolderSheet(nullptr, command.folderId);
        break;
    case CommandKind::newDocument:
        createDocument();
        break;
    case CommandKind::editFolder:
        showFolderSheet(command.folder, QUuid());
        break;
    case CommandKind::deleteFolder:
        folders().deleteFolder(command.folder);
        break;
    case CommandKind::moveDocument:
        moveDocumentToFolder(command.document, command.folderId);
        break;
    case CommandKind::moveTickedDocuments:
        moveDocument(command.folderId);
        break;
    case CommandKind::deleteDocument:
        deleteDocument(command.document);
        break;
    case CommandKind::stopSharing:
        stopSharing(command.documentId);
        break;
    case CommandKind::leaveSharedDocument:
        leaveSharedDocument(command.documentId);
        break;
    case CommandKind::share:
        if (command.document)
            showShareSheet(Uuid::text(command.document->id()));
        break;
    case CommandKind::manageSharing:
        // The id text is parsed and written again, so the sheet gets it in the form Uuid::text()
        // gives. A text that is no id opens nothing.
        if (const std::optional<QUuid> id = Uuid::parse(command.documentId))
            showShareSheet(Uuid::text(*id));
        break;
    case CommandKind::none:
        break;
    }
}

void DocumentNavigator::openSharedEntry(const SharedDocumentInfo &info)
{
    openShared(info.documentId);
}

// The id is taken by value so that the coroutine's frame owns it: the row it came from may be
// replaced by a rebuild during the wait. Nothing is selected if the navigator is gone by then or
// no document came back.
QCoro::Task<void> DocumentNavigator::openShared(QString documentId)
{
    const QPointer<DocumentNavigator> self(this);
    Document *document = co_await m_appState.openSharedDocument(documentId);
    if (self && document)
        setSelectedDocument(document);
}

void DocumentNavigator::stopSharing(const QString &documentId)
{
    const std::optional<QUuid> id = Uuid::parse(documentId);
    // The task is not awaited. A QCoro task starts at once and runs on after its handle is
    // dropped; the list changes when the collaboration service signals it.
    if (id)
        quietly(collaboration().stopSharing(Uuid::text(*id)));
}

void DocumentNavigator::leaveSharedDocument(const QString &documentId)
{
    const std::optional<QUuid> id = Uuid::parse(documentId);
    if (id)
        quietly(collaboration().leaveDocument(Uuid::text(*id)));
}

void DocumentNavigator::showShareSheet(const QString &documentId)
{
    auto *sheet = new ShareDocumentSheet(collaboration(), documentId, m_appState.currentUser(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, and the sheet deletes itself when it is closed, so nothing is kept
    // or freed here.
    sheet->open();
}

void DocumentNavigator::showPendingInvitations()
{
    // A further activation of the invitations row while the sheet is open does not stack a second
    // one.
    if (m_invitationsSheet)
        return;
    m_invitationsSheet = new PendingInvitationsSheet(collaboration(), this);
    m_invitationsSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_invitationsSheet->open();
}

// A null folder asks for a new folder under parentFolderId; otherwise the given folder is edited.
void DocumentNavigator::showFolderSheet(Folder *folder, const QUuid &parentFolderId)
{
    // Each request gets a fresh sheet.
    if (m_folderSheet)
        m_folderSheet->close();
    m_folderSheet = new FolderEditorSheet(folders(), folder, parentFolderId, this);
    m_folderSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_folderSheet->open();
}

void DocumentNavigator::focusSearchField()
{
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the first key typed replaces it.
    m_searchField->selectAll();
}

FolderEditorSheet *DocumentNavigator::folderSheet() const
{
    return m_folderSheet;
}

PendingInvitationsSheet *DocumentNavigator::invitationsSheet() const
{
    return m_invitationsSheet;
}

bool DocumentNavigator::showsLoadingIndicator() const
{
    return m_pages->currentIndex() == 0;
}

QList<NavigatorMenuItem> DocumentNavigator::menuFor(int row) const
{
    // A click beside the rows, such as row -1, gets the menu of the list. The test must come
    // before row() is asked for the entry.
    if (row < 0 || row >= m_model->rows().size())
        return NavigatorMenus::listMenu();
    const NavigatorRow &target = m_model->row(row);
    switch (target.kind) {
    case Kind::folder:
        return NavigatorMenus::folderMenu(target.folder);
    case Kind::document:
        // In edit mode a row has no menu of its own.
        return m_isEditMode ? NavigatorMenus::listMenu()
                            : NavigatorMenus::documentMenu(target.document, &folders(), m_sharingAvailable);
    case Kind::sharedEntry:
        return target.isOwner ? NavigatorMenus::ownerEntryMenu(*target.shared, m_sharingAvailable)
                              : NavigatorMenus::guestEntryMenu(*target.shared);
    default:
        return NavigatorMenus::listMenu();
    }
}

// Computes all rows from the current state and hands them to the model, which reports how much
// changed. The view is laid out again only for a reset, redrawn rows or another query, and the
// selection and the visible page are then brought in line.
void DocumentNavigator::rebuildNow()
{
    // Cleared first, so that a rebuild still waiting on its timer finds the flag down and does
    // nothing.
    m_rebuildQueued = false;
    NavigatorTreeInput input;
    input.documents = m_appState.documents();
    input.folders = &folders();
    input.sharedByMe = collaboration().sharedByMe();
    input.sharedWithMe = collaboration().sharedWithMe();
    input.pendingInvitationCount = collaboration().pendingInvitations().size();
    input.expandedFolderIds = m_expandedFolderIds;
    input.sharedExpanded = m_sharedExpanded;
    input.sharedByMeExpanded = m_sharedByMeExpanded;
    input.sharedWithMeExpanded = m_sharedWithMeExpanded;
    input.searchQuery = m_searchQuery;
    input.searchResults = m_searchResults;
    input.isAgenticSearching = m_isAgenticSearching;
    input.agenticSearchStatus = m_agenticSearchStatus;

    // A reset would scroll back to the top: the first row shown stays where it was, unless the rows now
    // answer another query.
    const bool sameQuery = m_searchQuery == m_shownQuery;
    // Read before setRows(), which may reset the view. For a list scrolled to 400, the same query
    // gives 400 back after the layout, while going from "a" to "ab" starts again at 0.
    const int scrolled = sameQuery ? m_view->verticalScrollBar()->value() : 0;
    m_shownQuery = m_searchQuery;
    // New rows can disturb the view's selection; the flag keeps onViewSelectionChanged() from
    // taking that for a choice by the user.
    m_syncingSelection = true;
    const NavigatorModel::Change change = m_model->setRows(NavigatorTree::rows(input));
    m_syncingSelection = false;
    // Rows as they were, or one of them moved (a saved document coming to the top of its folder), keep their
    // heights and the view its place: laying out every row again is the cost of a large library.
    if (!sameQuery || change == NavigatorModel::Change::reset || change == NavigatorModel::Change::redrawn) {
        // The layout comes before the scroll position: a scroll bar clamps its value to its range,
        // and only the layout gives it the range of the new rows.
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scrolled);
    }
    syncViewSelection();
    updatePages();
}

// Only watches: every event goes on to the base class, so the field still handles its focus and
// clicks itself.
bool DocumentNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_searchField)
        return QWidget::eventFilter(watched, event);
    // The cast holds for focus events only. The lambda is therefore called after the test for
    // FocusOut, and the order of the conditions below must keep it so.
    const auto focusReason = [event] { return static_cast<QFocusEvent *>(event)->reason(); };
    // The field takes the focus, however it came (the user, or the activated window handing it back), or is
    // clicked while it has it: a search may come, and its first key should find the bodies at hand.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        startReadAhead();
    } else if (event->type() == QEvent::FocusOut && m_searchQuery.isEmpty()
               && focusReason() != Qt::ActiveWindowFocusReason && focusReason() != Qt::PopupFocusReason) {
        // The focus gone to another part of the window with nothing in the field ends the search; the window losing
        // its activation, or a menu, does not.
        dropSearchBodies();
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentNavigator::keepSearchBodies()
{
    // Read in slices, as at the focus: a library change keeps the window's turns short.
    if (!m_searchBodies.isEmpty())
        startReadAhead();
}

// Queues the own documents from the start. If a slice is already waiting on its timer, the queue
// is replaced under it and that timer goes on with the new one, rather than a second chain of
// slices running beside it.
void DocumentNavigator::startReadAhead()
{
    const bool started = !m_readAheadQueue.isEmpty();
    m_readAheadQueue.clear();
    for (Document *document : ownDocuments())
        m_readAheadQueue.append(document);
    m_readAheadNext = 0;
    if (!started)
        readAheadNextSlice();
}

// Reads the next slice and gives the event loop a turn before the one after it. With a slice of 10
// and 25 queued documents, the calls would cover 0 to 9, 10 to 19 and 20 to 24; the last one
// empties the queue, which marks the reading as finished.
void DocumentNavigator::readAheadNextSlice()
{
    const qsizetype end = std::min(m_readAheadNext + m_readAheadSlice, m_readAheadQueue.size());
    QList<Document *> slice;
    for (; m_readAheadNext < end; ++m_readAheadNext) {
        if (Document *document = m_readAheadQueue.at(m_readAheadNext))
            slice.append(document);
    }
    m_searchBodies.preload(slice);
    if (m_readAheadNext < m_readAheadQueue.size())
        QTimer::singleShot(0, this, &DocumentNavigator::readAheadNextSlice);
    else
        m_readAheadQueue.clear();
}

void DocumentNavigator::dropSearchBodies()
{
    // Emptying the queue too matters for a slice still waiting on its timer: it then finds nothing
    // to read and ends the chain, so the dropped bodies do not come back.
    m_readAheadQueue.clear();
    m_searchBodies.clear();
}

// Gathers the documents written during one turn of the event loop and reads their bodies once. Two
// writes of one document and one of another make a list of three entries, one timer and two bodies
// read. Without held bodies no search needs them, and nothing is queued.
void DocumentNavigator::scheduleBodyRead(Document *written)
{
    if (m_searchBodies.isEmpty())
        return;
    m_bodiesWritten.append(written);
    if (m_bodiesWritten.size() > 1)
        return; // already queued
    QTimer::singleShot(0, this, [this] {
        QList<Document *> written;
        // The exchange empties the list before the reading, so a write from then on is the first
        // entry again and starts its own timer. Documents deleted in the meantime have become null
        // and are skipped.
        for (const QPointer<Document> &document : std::exchange(m_bodiesWritten, {})) {
            if (document && !written.contains(document.data()))
                written.append(document);
        }
        // Only the written ones: a key's save looks at no other document of the library.
        if (!m_searchBodies.isEmpty())
            m_searchBodies.preload(
                NavigatorTree::ownDocuments(written, collaboration().sharedByMe(), collaboration().sharedWithMe()));
    });
}

void DocumentNavigator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored; the lists are read only when the application itself shows the navigator.
    if (event->spontaneous())
        return;
    m_appState.reloadDocuments();
    m_appState.loadDocuments(); // nobody waits for the backend's list
}

QWidget *DocumentNavigator::makeToolbar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(searchMarginX, searchMarginY, searchMarginX, 0);
    layout->setSpacing(toolbarSpacing);
    layout->addStretch();

    m_editButton = new QPushButton(QStringLiteral("Edit"), bar);
    m_newDocumentButton =
        new QPushButton(QIcon::fromTheme(QStringLiteral("document-new")), QStringLiteral("New Document"), bar);
    m_deleteButton = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-delete")), QStringLiteral("Delete"), bar);
    m_moveButton = new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), QStringLiteral("Move to..."), bar);
    m_doneButton = new QPushButton(QStringLiteral("Done"), bar);
    m_editButton->setFlat(true);
    m_doneButton->setFlat(true);
    QPalette destructive = m_deleteButton->palette();
    destructive.setColor(QPalette::ButtonText, FolivoStyle::destructiveColor);
    m_deleteButton->setPalette(destructive);
    // The keyboard stays with the editor or the list: a Space or Return typed after a click on a button would
    // press it again.
    for (QPushButton *button : {m_editButton, m_newDocumentButton, m_deleteButton, m_moveButton, m_doneButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }

    auto *moveMenu = new QMenu(m_moveButton);
    connect(moveMenu, &QMenu::aboutToShow, this, [this, moveMenu] {
        // The folders may have changed since the menu was last open.
        qDeleteAll(moveMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
        moveMenu->clear();
        fillMenu(moveMenu, NavigatorMenus::moveTickedMenu(&folders()));
    });
    m_moveButton->setMenu(moveMenu);

    connect(m_editButton, &QPushButton::clicked, this, [this] { setEditMode(true); });
    connect(m_doneButton, &QPushButton::clicked, this, [this] { setEditMode(false); });
    connect(m_newDocumentButton, &QPushButton::clicked, this, &DocumentNavigator::createDocument);
    connect(m_deleteButton, &QPushButton::clicked, this, &DocumentNavigator::deleteSelectedDocuments);
    // Needs all five buttons, so it comes after their creation; it hides those that belong to the
    // other mode.
    updateToolbar();
    return bar;
}

// Connects the signals that change the rows. A changed document list is handled at once, while
// folder, sharing and title changes go through scheduleRebuild(), so that a burst of them costs
// one rebuild.
void DocumentNavigator::connectState()
{
    connect(&m_appState, &AppState::documentsChanged, this, [this] {
        // Results of documents that left the list go with them.
        const QSet<Document *> listed(m_appState.documents().begin(), m_appState.documents().end());
        QList<SearchResult> kept;
        for (const SearchResult &result : std::as_const(m_searchResults)) {
            if (listed.contains(result.document))
                kept.append(result);
        }
        m_searchResults = kept;
        followDocuments();
        rebuildNow();
        keepSearchBodies();
    });
    connect(&m_appState, &AppState::isLoadingDocumentsChanged, this, &DocumentNavigator::updatePages);
    connect(&folders(), &FolderService::foldersChanged, this, [this] {
        followFolders();
        scheduleRebuild();
    });
    for (auto changed : {&CollaborationService::sharedByMeChanged, &CollaborationService::sharedWithMeChanged,
                         &CollaborationService::pendingInvitationsChanged})
        connect(&collaboration(), changed, this, &DocumentNavigator::scheduleRebuild);
    // Saving a document changes its update time, and so its place among its siblings; a new title may need another
    // line. One connection for the whole library: four to each document took 0.7 KB a document.
    // A new title may need another line, a new folder another place.
    connect(&DocumentChanges::shared(), &DocumentChanges::listingChanged, this, [this](Document *document) {
        if (m_followedDocuments.contains(document))
            scheduleRebuild();
    });
    // Saving a document changes its update time, and so maybe its place among its siblings.
    connect(&DocumentChanges::shared(), &DocumentChanges::updatedAtChanged, this, [this](Document *document) {
        if (m_followedDocuments.contains(document))
            followSave(document);
    });
    // A body written anew is read ahead again, before the next key looks for it.
    connect(&DocumentChanges::shared(), &DocumentChanges::bodyHashChanged, this, [this](Document *document) {
        if (m_followedDocuments.contains(document))
            scheduleBodyRead(document);
    });
    followDocuments();
    followFolders();
}

// The shared change signals name any document, so this set decides which of them concern the list.
// It is filled anew with every change of the document list, before the rows are rebuilt.
void DocumentNavigator::followDocuments()
{
    const QList<Document *> &documents = m_appState.documents();
    m_followedDocuments = QSet<const Document *>(documents.begin(), documents.end());
}

void DocumentNavigator::followFolders()
{
    // The watch object is the context of all folder connections, so deleting it drops them
    // together. Without this, each change of the folder list would add another set of connections
    // to the folders that stayed.
    delete m_folderWatch;
    m_folderWatch = new QObject(this);
    for (Folder *folder : folders().folders()) {
        for (auto changed : {&Folder::nameChanged, &Folder::colorRawChanged, &Folder::sortOrderChanged,
                             &Folder::parentFolderIdChanged})
            connect(folder, changed, m_folderWatch, [this] { scheduleRebuild(); });
    }
}

void DocumentNavigator::followSave(const Document *document)
{
    // Each key's save moves the typed document's update time, mostly while it leads its folder already: the rows
    // then stay as they are. Search results, and a list waiting for its rebuild, do not show that order.
    const bool treeShown = m_searchQuery.isEmpty() && !m_isAgenticSearching;
    // A document without a row, such as one in a collapsed folder, gives a negative row and needs
    // no rebuild. One with a row causes a rebuild only if its new update time no longer fits its
    // place among the rows.
    const int row = m_model->rowOf(document);
    if (treeShown && row >= 0 && !NavigatorTree::holdsPlace(m_model->rows(), row))
        scheduleRebuild();
}

void DocumentNavigator::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // The zero timer fires after the current events are handled, so several changes share one
    // rebuild. If rebuildNow() ran directly in between, the flag is down and this call has nothing
    // left to do.
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildQueued)
            rebuildNow();
    });
}

// Makes the list show the selected document, or no selection in edit mode, without a document, or
// when the document has no row. m_selectedDocument itself is never changed here.
void DocumentNavigator::syncViewSelection()
{
    const int row = m_isEditMode || !m_selectedDocument ? -1 : m_model->rowOf(m_selectedDocument);
    QItemSelectionModel *selection = m_view->selectionModel();
    m_syncingSelection = true;
    if (row < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = m_model->index(row);
        selection->select(index, QItemSelectionModel::ClearAndSelect);
        // The current index is where the arrow keys start from. NoUpdate moves it without touching
        // the selection made just above.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    m_syncingSelection = false;
}

void DocumentNavigator::onViewSelectionChanged()
{
    if (m_syncingSelection || m_isEditMode)
        return;
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return; // the list lost its selection, not the window its document
    // Folder, group and other rows without a document leave the open document as it is.
    if (Document *document = m_model->row(selected.first().row()).document)
        setSelectedDocument(document);
}

void DocumentNavigator::updatePages()
{
    // The loading page shows only while there is nothing to list; a reload with documents present
    // keeps the list in view.
    const bool loading = m_appState.isLoadingDocuments() && m_appState.documents().isEmpty();
    m_pages->setCurrentIndex(loading ? 0 : 1);
}

void DocumentNavigator::updateToolbar()
{
    m_editButton->setVisible(!m_isEditMode);
    m_newDocumentButton->setVisible(!m_isEditMode);
    m_deleteButton->setVisible(m_isEditMode);
    m_moveButton->setVisible(m_isEditMode);
    m_doneButton->setVisible(m_isEditMode);
    const bool ticked = !m_selectedDocumentIds.isEmpty();
    m_deleteButton->setEnabled(ticked);
    m_moveButton->setEnabled(ticked);
}

void DocumentNavigator::setSearchResults(const QList<SearchResult> &results)
{
    if (results == m_searchResults)
        return;
    m_searchResults = results;
    rebuildNow();
}

void DocumentNavigator::setAgenticSearching(bool searching)
{
    if (searching == m_isAgenticSearching)
        return;
    m_isAgenticSearching = searching;
    // The rows are rebuilt before the signal, so a listener finds the list already in step with
    // the new value.
    rebuildNow();
    Q_EMIT isAgenticSearchingChanged(searching);
}

void DocumentNavigator::setAgenticSearchStatus(const QString &status)
{
    if (status == m_agenticSearchStatus)
        return;
    m_agenticSearchStatus = status;
    rebuildNow();
    Q_EMIT agenticSearchStatusChanged(status);
}

void DocumentNavigator::showMenu(const QList<NavigatorMenuItem> &items, const QPoint &globalPosition)
{
    auto *menu = new QMenu(this);
    fillMenu(menu, items);
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// Builds the entries in order and calls itself for submenus. Each submenu is a child of the menu
// it sits in and is deleted with it.
void DocumentNavigator::fillMenu(QMenu *menu, const QList<NavigatorMenuItem> &items)
{
    for (const NavigatorMenuItem &item : items) {
        switch (item.kind) {
        case NavigatorMenuItem::Kind::divider:
            menu->addSeparator();
            break;
        case NavigatorMenuItem::Kind::submenu: {
            auto *submenu = new QMenu(item.title, menu);
            fillMenu(submenu, item.items);
            if (!item.iconName.isEmpty())
                submenu->setIcon(QIcon::fromTheme(item.iconName));
            menu->addMenu(submenu);
            break;
        }
        case NavigatorMenuItem::Kind::command: {
            QAction *action = menu->addAction(QIcon::fromTheme(item.iconName), item.title);
            action->setEnabled(item.enabled);
            action->setToolTip(item.toolTip.isEmpty() ? item.title : item.toolTip);
            // Menus hide tooltips by default. One entry with a text of its own turns them on for
            // the whole menu, and later entries without one do not turn them off again.
            menu->setToolTipsVisible(menu->toolTipsVisible() || !item.toolTip.isEmpty());
            if (item.destructive)
                DestructiveCommand::mark(action);
            // Copied for the lambda, because the list of items may be gone by the time the entry
            // is chosen.
            const NavigatorCommand command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { perform(command); });
            break;
        }
        }
    }
}

void DocumentNavigator::onToggleRequested(int row)
{
    const NavigatorRow &target = m_model->row(row);
    switch (target.kind) {
    case Kind::folder:
        toggleFolder(target.folder->id());
        // toggleFolder() has already rebuilt the rows, so this returns instead of reaching the
        // rebuild below; target refers to a row of the model and must not be used after it.
        return;
    case Kind::sharedGroup:
        m_sharedExpanded = !m_sharedExpanded;
        break;
    case Kind::sharedByMeGroup:
        m_sharedByMeExpanded = !m_sharedByMeExpanded;
        break;
    case Kind::sharedWithMeGroup:
        m_sharedWithMeExpanded = !m_sharedWithMeExpanded;
        break;
    default:
        return;
    }
    rebuildNow();
}

// Handles only rows that open something other than a listed document; documents are opened by the
// change of selection instead.
void DocumentNavigator::onRowActivated(int row)
{
    const NavigatorRow &target = m_model->row(row);
    if (target.kind == Kind::invitations)
        showPendingInvitations();
    else if (target.kind == Kind::sharedEntry)
        openSharedEntry(*target.shared);
}

void DocumentNavigator::onTickRequested(int row)
{
    // Rows without a document cannot be ticked.
    if (Document *document = m_model->row(row).document)
        toggleSelection(document->id());
}

FolderService &DocumentNavigator::folders() const
{
    return *m_appState.folderService();
}

CollaborationService &DocumentNavigator::collaboration() const
{
    return *m_appState.collaboration();
}
