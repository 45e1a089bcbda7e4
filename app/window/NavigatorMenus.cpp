/*
 * Builds the navigator's menus as nested lists of plain values and carries nothing out itself.
 * Each item that acts holds a command, whose kind says what to do and whose pointers or ids say to
 * what. The document menu and the edit-mode menu share one walk over the folder tree, which fills
 * a copy of the given move command for each folder. Commands hold folders and documents as bare
 * pointers, so a menu must not be used after those objects are gone.
 */
#include "app/window/NavigatorMenus.h"

#include "Models/Folder.h"
#include "app/state/FolderService.h"

namespace {
using Kind = NavigatorCommand::Kind;

NavigatorMenuItem item(const QString &title, const QString &iconName, const NavigatorCommand &command)
{
    return {.title = title, .iconName = iconName, .command = command};
}

NavigatorMenuItem destructiveItem(const QString &title, const QString &iconName, const NavigatorCommand &command)
{
    NavigatorMenuItem made = item(title, iconName, command);
    made.destructive = true;
    return made;
}

/// The item of one folder: a plain item, or a submenu with "Move here" when it has subfolders.
NavigatorMenuItem folderChoice(Folder *folder, const FolderService &folders, NavigatorCommand move, QSet<QUuid> &seen)
{
    // Marked before going down, so folders that contain each other cannot recurse forever. If A
    // holds B and B lists A as its child, A's submenu holds B, and B's holds just "Move here" and
    // the divider.
    seen.insert(folder->id());
    // The command came by value, so each folder sets its own id without touching its parent's or
    // siblings' command.
    move.folderId = folder->id();
    const QList<Folder *> children = folders.children(folder->id());
    if (children.isEmpty())
        return item(folder->name(), QStringLiteral("folder"), move);
    NavigatorMenuItem submenu{
        .kind = NavigatorMenuItem::Kind::submenu, .title = folder->name(), .iconName = QStringLiteral("folder")};
    // A submenu's own command stays none, so a folder with subfolders needs this item to be a
    // destination itself.
    submenu.items.append(item(QStringLiteral("Move here"), QStringLiteral("go-next"), move));
    submenu.items.append(NavigatorMenuItem::divider());
    for (Folder *child : children) {
        if (!seen.contains(child->id()))
            submenu.items.append(folderChoice(child, folders, move, seen));
    }
    return submenu;
}

/// "Root (No Folder)", then a divider and the root folders while there are folders.
QList<NavigatorMenuItem> folderChoices(const FolderService *folders, NavigatorCommand move)
{
    // The command is used as given: its folderId, left null by the callers, stands for the top
    // level.
    QList<NavigatorMenuItem> items{item(QStringLiteral("Root (No Folder)"), QStringLiteral("go-home"), move)};
    // Without a service or folders the root is the only choice, with no divider after it.
    if (!folders || folders->folders().isEmpty())
        return items;
    items.append(NavigatorMenuItem::divider());
    // One set serves the whole tree, so a child already listed under one folder is skipped under
    // another.
    QSet<QUuid> seen;
    for (Folder *folder : folders->rootFolders())
        items.append(folderChoice(folder, *folders, move, seen));
    return items;
}
} // namespace

QList<NavigatorMenuItem> NavigatorMenus::listMenu()
{
    // No folderId is given, so the new folder goes to the top level.
    return {item(QStringLiteral("New Folder"), QStringLiteral("folder-new"), {.kind = Kind::newFolder}),
            item(QStringLiteral("New Document"), QStringLiteral("document-new"), {.kind = Kind::newDocument})};
}

// The folder must not be null, as its id is read. Editing and deleting name the folder itself,
// while "Add Subfolder" names it by id as the parent of the new one.
QList<NavigatorMenuItem> NavigatorMenus::folderMenu(Folder *folder)
{
    return {item(QStringLiteral("Edit Folder"), QStringLiteral("document-edit"),
                 {.kind = Kind::editFolder, .folder = folder}),
            item(QStringLiteral("Add Subfolder"), QStringLiteral("folder-new"),
                 {.kind = Kind::newFolder, .folderId = folder->id()}),
            NavigatorMenuItem::divider(),
            destructiveItem(QStringLiteral("Delete Folder"), QStringLiteral("edit-delete"),
                            {.kind = Kind::deleteFolder, .folder = folder})};
}

QString NavigatorMenus::sharingUnavailableTip()
{
    return QStringLiteral("Sharing needs a shared Folivo server (see docs/BACKEND.md)");
}

namespace {
/// The share item is offered only where other users can be reached.
void offerSharing(NavigatorMenuItem &item, bool sharingAvailable)
{
    // The tip is set only on a disabled item, where it explains why; an enabled one keeps its
    // empty tip.
    item.enabled = sharingAvailable;
    if (!sharingAvailable)
        item.toolTip = NavigatorMenus::sharingUnavailableTip();
}
} // namespace

QList<NavigatorMenuItem> NavigatorMenus::documentMenu(Document *document, const FolderService *folders,
                                                      bool sharingAvailable)
{
    NavigatorMenuItem share =
        item(QStringLiteral("Share"), QStringLiteral("contact-new"), {.kind = Kind::share, .document = document});
    offerSharing(share, sharingAvailable);
    QList<NavigatorMenuItem> items{share};
    // Left out without folders, when the submenu would offer nothing but the root.
    if (folders && !folders->folders().isEmpty()) {
        items.append({.kind = NavigatorMenuItem::Kind::submenu,
                      .title = QStringLiteral("Move to Folder"),
                      .items = folderChoices(folders, {.kind = Kind::moveDocument, .document = document})});
    }
    items.append(NavigatorMenuItem::divider());
    items.append(destructiveItem(QStringLiteral("Delete"), QStringLiteral("edit-delete"),
                                 {.kind = Kind::deleteDocument, .document = document}));
    return items;
}

QList<NavigatorMenuItem> NavigatorMenus::moveTickedMenu(const FolderService *folders)
{
    // Names no documents: the command says only where to, and which ones are ticked is for its
    // receiver to know. Unlike the document menu, this one still offers the root when there are no
    // folders.
    return folderChoices(folders, {.kind = Kind::moveTickedDocuments});
}

QList<NavigatorMenuItem> NavigatorMenus::ownerEntryMenu(const SharedDocumentInfo &info, bool sharingAvailable)
{
    // Shared entries are named by their text id, not by a Document pointer.
    NavigatorMenuItem manage = item(QStringLiteral("Manage Sharing"), QStringLiteral("system-users"),
                                    {.kind = Kind::manageSharing, .documentId = info.documentId});
    offerSharing(manage, sharingAvailable);
    // Does not pass through offerSharing, so it stays enabled even when sharing is unavailable.
    return {manage, destructiveItem(QStringLiteral("Stop Sharing"), QStringLiteral("process-stop"),
                                    {.kind = Kind::stopSharing, .documentId = info.documentId})};
}

QList<NavigatorMenuItem> NavigatorMenus::guestEntryMenu(const SharedDocumentInfo &info)
{
    // Takes no sharing flag, so leaving a shared document is offered on any backend.
    return {destructiveItem(QStringLiteral("Remove"), QStringLiteral("list-remove"),
                            {.kind = Kind::leaveSharedDocument, .documentId = info.documentId})};
}
