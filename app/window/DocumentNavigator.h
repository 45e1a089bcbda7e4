#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/window/NavigatorMenus.h"
#include "app/window/NavigatorTree.h"
#include "app/window/SearchResult.h"
#include "app/window/SearchableBodies.h"
#include "platform/Cancellation.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppState;
class CollaborationService;
class Document;
class Folder;
class FolderEditorSheet;
class FolderService;
class NavigatorModel;
class NavigatorView;
class PendingInvitationsSheet;
class QMenu;
class QPushButton;
class QStackedLayout;
class SearchField;

/// The sidebar column of the main window: the signed-in user's documents as a tree of coloured folders
/// with the top-level documents below them, the search field, the shared documents and pending
/// invitations, and an edit mode for acting on several documents at once. Selecting a document row opens
/// the document: the selection is the main window's open document.
///
/// The tree follows the application state, the folder service and the collaboration service by itself.
/// Every folder starts closed. Typing searches titles and bodies at once; Return asks the language model.
class DocumentNavigator : public QWidget
{
    Q_OBJECT
    Q_MOC_INCLUDE("Models/Document.h")
    Q_PROPERTY(
        Document *selectedDocument READ selectedDocument WRITE setSelectedDocument NOTIFY selectedDocumentChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isEditMode READ isEditMode WRITE setEditMode NOTIFY isEditModeChanged)
    Q_PROPERTY(bool isAgenticSearching READ isAgenticSearching NOTIFY isAgenticSearchingChanged)
    Q_PROPERTY(QString agenticSearchStatus READ agenticSearchStatus NOTIFY agenticSearchStatusChanged)

public:
    /// The documents whose bodies one turn of the event loop starts reading ahead: a key typed meanwhile waits for
    /// no more than the listing of one slice.
    static constexpr qsizetype defaultReadAheadSlice = 500;

    /// The search field's placeholder.
    static inline const QString searchPlaceholder = QStringLiteral("Search or ask AI...");

    /// Shows the state's documents; the state must outlive the navigator.
    explicit DocumentNavigator(AppState &appState, QWidget *parent = nullptr);

    /// The open document; none when no document is open.
    Document *selectedDocument() const;
    /// Opens the document (none: closes it); no signal when it is already the selection.
    void setSelectedDocument(Document *document);
    /// Creates an untitled document and selects it; nothing happens when no user is signed in.
    void createDocument();

    // Search.
    QString searchQuery() const { return m_searchQuery; }
    /// Sets the query; a non-empty query searches titles and bodies at once, an empty one shows the tree.
    void setSearchQuery(const QString &query);
    const QList<SearchResult> &searchResults() const { return m_searchResults; }
    bool isAgenticSearching() const { return m_isAgenticSearching; }
    /// The progress or outcome of the last natural-language search; kept until the next one.
    QString agenticSearchStatus() const { return m_agenticSearchStatus; }
    /// Asks the language model for the documents the query describes; a newer search supersedes a
    /// running one, whose answer is then dropped.
    void triggerAgenticSearch();

    // The tree and edit mode.
    /// The documents the tree and the searches show: all but those shared by or with the user.
    QList<Document *> ownDocuments() const;
    const QSet<QUuid> &expandedFolderIds() const { return m_expandedFolderIds; }
    /// Opens the folder when closed, closes it when open.
    void toggleFolder(const QUuid &folderId);
    bool isEditMode() const { return m_isEditMode; }
    /// Turns edit mode on or off; either way no document stays ticked.
    void setEditMode(bool editMode);
    /// The documents ticked in edit mode.
    const QSet<QUuid> &selectedDocumentIds() const { return m_selectedDocumentIds; }
    /// Ticks or unticks the document; the open document stays open.
    void toggleSelection(const QUuid &documentId);

    // Moving and deleting.
    /// Moves the document into the folder (null: the top level) and uploads it.
    void moveDocumentToFolder(Document *document, const QUuid &folderId);
    /// Moves the ticked documents into the folder (null: the top level) and leaves edit mode.
    void moveDocument(const QUuid &folderId);
    /// Deletes the document, closing it first when it is open.
    void deleteDocument(Document *document);
    /// Deletes the ticked documents, closing the open one first when it is among them, and leaves edit mode.
    void deleteSelectedDocuments();
    /// Takes texts dropped on the folder: the first must be the id of a listed document, which then moves
    /// into the folder. Returns whether the drop was taken.
    bool handleDrop(const QStringList &texts, Folder *folder);
    /// Carries out a menu's command.
    void perform(const NavigatorCommand &command);

    // Shared documents.
    /// Fetches the shared document's local copy and selects it when there is one.
    void openSharedEntry(const SharedDocumentInfo &info);
    /// Stops sharing the document (an id text); a failure is dropped.
    void stopSharing(const QString &documentId);
    /// Leaves the document shared with the user (an id text); a failure is dropped.
    void leaveSharedDocument(const QString &documentId);
    /// Opens the pending invitations sheet.
    void showPendingInvitations();
    /// Opens the share sheet of the document (an upper-case id text).
    void showShareSheet(const QString &documentId);
    /// Whether the backend reaches other users; "Share" and "Manage Sharing" are disabled otherwise.
    void setSharingAvailable(bool available) { m_sharingAvailable = available; }
    /// Opens the folder sheet to edit the folder, or to create one under parentFolderId when folder is null.
    void showFolderSheet(Folder *folder, const QUuid &parentFolderId);

    // Parts, for the main window and tests.
    /// Sets how many documents' bodies a turn of the event loop starts reading ahead (tests take small slices).
    void setReadAheadSlice(qsizetype documents) { m_readAheadSlice = documents; }
    /// Puts the keyboard focus into the search field, its text selected.
    void focusSearchField();
    SearchField *searchField() const { return m_searchField; }
    NavigatorView *view() const { return m_view; }
    NavigatorModel &model() const { return *m_model; }
    /// The toolbar's buttons: "Edit", "New Document", "Delete", "Move to...", "Done".
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *newDocumentButton() const { return m_newDocumentButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *moveButton() const { return m_moveButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    /// Whether only the progress indicator shows (the first load runs and there are no documents yet).
    bool showsLoadingIndicator() const;
    /// The open folder sheet; none when closed.
    FolderEditorSheet *folderSheet() const;
    /// The open invitations sheet; none when closed.
    PendingInvitationsSheet *invitationsSheet() const;
    /// The menu the row (-1: no row) offers.
    QList<NavigatorMenuItem> menuFor(int row) const;
    /// Brings the rows up to date now instead of on the next turn of the event loop.
    void rebuildNow();

Q_SIGNALS:
    void selectedDocumentChanged(Document *document);
    void searchQueryChanged(const QString &query);
    void isEditModeChanged(bool isEditMode);
    void isAgenticSearchingChanged(bool isAgenticSearching);
    void agenticSearchStatusChanged(const QString &status);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeToolbar();
    void connectState();
    void followDocuments();
    void followFolders();
    /// A document's new update time: its row moves when its place among its siblings changes.
    void followSave(const Document *document);
    void scheduleRebuild();
    /// While the search keeps bodies, reads ahead those it does not keep at their present hash.
    void keepSearchBodies();
    /// While the search keeps bodies, reads the written document's body ahead again on the next turn of the event
    /// loop, once for any number of bodies written meanwhile.
    void scheduleBodyRead(Document *written);
    /// Starts reading the searched bodies ahead, a slice of the documents per turn of the event loop.
    void startReadAhead();
    /// Reads the next slice ahead and schedules the one after it.
    void readAheadNextSlice();
    /// Drops the bodies kept and the slices still to read.
    void dropSearchBodies();
    void syncViewSelection();
    void onViewSelectionChanged();
    void updatePages();
    void updateToolbar();
    void setSearchResults(const QList<SearchResult> &results);
    void setAgenticSearching(bool searching);
    void setAgenticSearchStatus(const QString &status);
    QCoro::Task<void> performAgenticSearch(CancellationToken token);
    QCoro::Task<void> openShared(QString documentId);
    void showMenu(const QList<NavigatorMenuItem> &items, const QPoint &globalPosition);
    void fillMenu(QMenu *menu, const QList<NavigatorMenuItem> &items);
    void onToggleRequested(int row);
    void onRowActivated(int row);
    void onTickRequested(int row);
    /// The folder tree and the sharing lists: the application state builds both with itself.
    FolderService &folders() const;
    CollaborationService &collaboration() const;

    AppState &m_appState;
    QPointer<Document> m_selectedDocument;
    QString m_searchQuery;
    /// The query the rows were last built for.
    QString m_shownQuery;
    QList<SearchResult> m_searchResults;
    /// The bodies searched, read ahead from the moment the field takes the focus (however it came) or is clicked, so
    /// that the first key finds them at hand; dropped once the field is empty and the focus has gone elsewhere.
    SearchableBodies m_searchBodies;
    /// The own documents whose bodies are read ahead, listed as the reading started, and the first of them still to
    /// start reading; empty when none is left.
    QList<QPointer<Document>> m_readAheadQueue;
    qsizetype m_readAheadNext = 0;
    qsizetype m_readAheadSlice = defaultReadAheadSlice;
    bool m_isAgenticSearching = false;
    QString m_agenticSearchStatus;
    LatestRequest m_searchRequest;
    bool m_isEditMode = false;
    bool m_sharingAvailable = false;
    QSet<QUuid> m_selectedDocumentIds;
    bool m_sharedExpanded = true;
    bool m_sharedByMeExpanded = true;
    bool m_sharedWithMeExpanded = true;
    QSet<QUuid> m_expandedFolderIds;
    bool m_rebuildQueued = false;
    /// The documents whose bodies were written since the last turn, while the search keeps bodies.
    QList<QPointer<Document>> m_bodiesWritten;
    bool m_syncingSelection = false;

    NavigatorModel *m_model;
    QStackedLayout *m_pages;
    SearchField *m_searchField;
    NavigatorView *m_view;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_newDocumentButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_moveButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QPointer<FolderEditorSheet> m_folderSheet;
    QPointer<PendingInvitationsSheet> m_invitationsSheet;
    /// The listed documents, whose changes the list follows (of all documents' changes, told on one object).
    QSet<const Document *> m_followedDocuments;
    /// Holds the connections to the listed folders; replaced when the list changes.
    QObject *m_folderWatch = nullptr;
};
