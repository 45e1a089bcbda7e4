#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/window/SearchResult.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class Document;
class Folder;
class FolderService;

/// One row of the navigator's list, top to bottom.
struct NavigatorRow
{
    enum class Kind {
        /// "3 pending invitations"; count is the number of invitations.
        invitations,
        /// The "Shared" group's header.
        sharedGroup,
        /// The "Shared by me" group's header.
        sharedByMeGroup,
        /// The "Shared with me" group's header.
        sharedWithMeGroup,
        /// A document of one of the shared lists; shared and isOwner tell which.
        sharedEntry,
        /// "Documents", or "Results" while a query is typed.
        sectionTitle,
        /// A folder with its count of documents below it.
        folder,
        /// A document, with its match type among search results.
        document,
        /// A natural-language search is running; text is its status.
        searchProgress,
        /// The status of the last natural-language search; text is that status.
        searchStatus,
        /// "No matching documents".
        noResults,
    };

    Kind kind = Kind::document;
    /// The nesting level: 0 at the top, one more inside each folder or group.
    int depth = 0;
    /// The title, label or status shown.
    QString text{};
    Folder *folder = nullptr;
    Document *document = nullptr;
    /// The documents in a folder's subtree; the number of invitations.
    qsizetype count = 0;
    /// Whether a folder or group is open.
    bool expanded = false;
    std::optional<SearchMatchType> matchType{};
    std::optional<SharedDocumentInfo> shared{};
    /// True for the entries of "Shared by me".
    bool isOwner = false;
};

/// What the navigator's list is made from.
struct NavigatorTreeInput
{
    /// The application's documents, newest update first.
    QList<Document *> documents{};
    /// The folder tree; none: no folders.
    const FolderService *folders = nullptr;
    QList<SharedDocumentInfo> sharedByMe{};
    QList<SharedDocumentInfo> sharedWithMe{};
    qsizetype pendingInvitationCount = 0;
    QSet<QUuid> expandedFolderIds{};
    bool sharedExpanded = true;
    bool sharedByMeExpanded = true;
    bool sharedWithMeExpanded = true;
    QString searchQuery{};
    QList<SearchResult> searchResults{};
    bool isAgenticSearching = false;
    QString agenticSearchStatus{};
};

/// Turns the documents, folders, shared lists and search state into the rows the navigator shows. Folders
/// are ordered by sortOrder, documents newest first (stable); a folder's count takes in its subfolders.
/// Documents and folders whose parent folder is not loaded show at the top level rather than nowhere.
namespace NavigatorTree {
/// The documents without those listed as shared by or with the user, in list order.
QList<Document *> ownDocuments(const QList<Document *> &documents, const QList<SharedDocumentInfo> &sharedByMe,
                               const QList<SharedDocumentInfo> &sharedWithMe);
/// Whether the document row at that index of the tree's rows stands where its update time puts it among the
/// documents beside it, so that a new update time leaves the rows as they are.
bool holdsPlace(const QList<NavigatorRow> &rows, int row);
/// The rows, top to bottom.
QList<NavigatorRow> rows(const NavigatorTreeInput &input);
/// "1 pending invitation", "2 pending invitations".
QString invitationText(qsizetype count);
} // namespace NavigatorTree
