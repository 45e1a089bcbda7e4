#pragma once

#include "app/backend/CollaborationValues.h"

#include <QList>
#include <QString>
#include <QUuid>

class Document;
class Folder;
class FolderService;

/// Something the user asks of the navigator through one of its menus.
struct NavigatorCommand
{
    enum class Kind {
        /// Nothing: the item only opens its submenu, or is a divider.
        none,
        /// Opens the folder sheet to create a folder inside `folderId` (null: at the top level).
        newFolder,
        newDocument,
        /// Opens the folder sheet for `folder`.
        editFolder,
        deleteFolder,
        /// Opens the share sheet for `document`.
        share,
        /// Moves `document` into `folderId` (null: the top level).
        moveDocument,
        /// Moves the ticked documents into `folderId` (null: the top level).
        moveTickedDocuments,
        deleteDocument,
        /// Opens the share sheet for the local copy of the shared entry `documentId`.
        manageSharing,
        stopSharing,
        leaveSharedDocument,
    };

    Kind kind = Kind::none;
    Folder *folder = nullptr;
    Document *document = nullptr;
    QUuid folderId{};
    QString documentId{};

    bool operator==(const NavigatorCommand &) const = default;
};

/// One item of a navigator menu, described without any widget so that the menus can be checked as data.
struct NavigatorMenuItem
{
    enum class Kind { command, divider, submenu };

    Kind kind = Kind::command;
    QString title{};
    /// The theme icon shown beside the title; empty for none.
    QString iconName{};
    bool enabled = true;
    /// Shown when the pointer rests on the item; empty for none.
    QString toolTip{};
    /// Drawn as an action that destroys something.
    bool destructive = false;
    NavigatorCommand command{};
    /// The items of a submenu.
    QList<NavigatorMenuItem> items{};

    bool operator==(const NavigatorMenuItem &) const = default;

    static NavigatorMenuItem divider() { return {.kind = Kind::divider}; }
};

/// The navigator's context menus and folder choices.
namespace NavigatorMenus {
/// On the list as a whole: "New Folder", "New Document".
QList<NavigatorMenuItem> listMenu();
/// On a folder row: "Edit Folder", "Add Subfolder", a divider, "Delete Folder".
QList<NavigatorMenuItem> folderMenu(Folder *folder);
/// Why the share items are disabled on a backend that reaches no other user.
QString sharingUnavailableTip();
/// On a document row: "Share" (disabled with sharingUnavailableTip unless sharing is available), "Move to
/// Folder" while there are folders, a divider, "Delete".
QList<NavigatorMenuItem> documentMenu(Document *document, const FolderService *folders, bool sharingAvailable);
/// The content of the edit-mode menu "Move to...": "Root (No Folder)", then, while there are folders, a
/// divider and the folder tree.
QList<NavigatorMenuItem> moveTickedMenu(const FolderService *folders);
/// On an entry of "Shared by me": "Manage Sharing" (disabled as "Share" is), "Stop Sharing".
QList<NavigatorMenuItem> ownerEntryMenu(const SharedDocumentInfo &info, bool sharingAvailable);
/// On an entry of "Shared with me": "Remove".
QList<NavigatorMenuItem> guestEntryMenu(const SharedDocumentInfo &info);
} // namespace NavigatorMenus
