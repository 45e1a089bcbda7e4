/*
 * Builds the navigator's context menus from folders, a document or a shared entry and checks them
 * in two ways. One helper flattens a menu into indented lines, which shows order, nesting and
 * marks at once; the other walks a path of titles to one item and returns its command. The fixture
 * owns the folders and hands raw pointers to the folder service, from which the document and move
 * menus take their folder choices. Menus are compared as plain data, so no widget is shown.
 */
#include "app/window/NavigatorMenus.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/FolderService.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <memory>
#include <vector>

// The menus written as text, one item per line: two spaces per submenu level, "-" for a divider, "(off)"
// after a disabled item and "!" after a destructive one.

namespace {
// Writes an item's own line and then its submenu one level deeper. An item at depth 2 gets four
// spaces; an item without a submenu adds nothing more.
QStringList outline(const QList<NavigatorMenuItem> &items, int depth = 0)
{
    QStringList lines;
    const QString indent(depth * 2, u' ');
    for (const NavigatorMenuItem &item : items) {
        if (item.kind == NavigatorMenuItem::Kind::divider) {
            lines.append(indent + u'-');
            continue;
        }
        // The marks come in a fixed order, so an item that is both disabled and destructive would
        // end in " (off) !".
        lines.append(indent + item.title + (item.enabled ? QString() : QStringLiteral(" (off)"))
                     + (item.destructive ? QStringLiteral(" !") : QString()));
        lines += outline(item.items, depth + 1);
    }
    return lines;
}

/// The command of the item reached by following the titles.
NavigatorCommand commandAt(const QList<NavigatorMenuItem> &items, const QStringList &path)
{
    // Each call uses up one title, so "Work", "Reports", "Move here" takes three calls. The path
    // must not be empty, and at each level the first item with the title is followed.
    for (const NavigatorMenuItem &item : items) {
        if (item.title != path.first())
            continue;
        return path.size() == 1 ? item.command : commandAt(item.items, path.sliced(1));
    }
    // Records a failure without stopping the test; the default command returned keeps the caller's
    // comparison going. The message holds only the part of the path from the level where the
    // search ended.
    ADD_FAILURE() << "no item " << path.join(u'>').toStdString();
    return {};
}

// Starts with no folders at all; tests add the ones they need.
class NavigatorMenusTest : public ::testing::Test
{
protected:
    Folder *addFolder(const QString &name, Folder *parent = nullptr, qint64 sortOrder = 0)
    {
        // Held by unique_ptr so that a folder keeps its address when the vector grows, because raw
        // pointers to it are handed out. Without a parent, the null id places it at the top level.
        m_folders.push_back(std::make_unique<Folder>(Uuid::random(), QUuid(), name, FolderColor::red,
                                                     parent ? parent->id() : QUuid(), sortOrder));
        // The service takes a whole list, so the present one is read and extended; passing just
        // the new folder would replace the others.
        QList<Folder *> all = folders.folders();
        all.append(m_folders.back().get());
        folders.setFolders(all);
        return m_folders.back().get();
    }

    FolderService folders;
    Document document{Uuid::random(), QUuid(), QStringLiteral("Draft"), QStringLiteral("/"), QUuid(), 1, std::nullopt};

private:
    std::vector<std::unique_ptr<Folder>> m_folders;
};

// Fields left out of a command's initializer keep their defaults. "New Folder" thus expects no
// folder id, while "Add Subfolder" carries the id of its parent.
TEST_F(NavigatorMenusTest, TheListAndFolderMenus)
{
    Folder *work = addFolder(QStringLiteral("Work"));

    EXPECT_EQ(outline(NavigatorMenus::listMenu()), (QStringList{"New Folder", "New Document"}));
    EXPECT_EQ(commandAt(NavigatorMenus::listMenu(), {"New Folder"}),
              NavigatorCommand{.kind = NavigatorCommand::Kind::newFolder});
    const QList<NavigatorMenuItem> folderMenu = NavigatorMenus::folderMenu(work);
    EXPECT_EQ(outline(folderMenu), (QStringList{"Edit Folder", "Add Subfolder", "-", "Delete Folder !"}));
    EXPECT_EQ(commandAt(folderMenu, {"Add Subfolder"}),
              (NavigatorCommand{.kind = NavigatorCommand::Kind::newFolder, .folderId = work->id()}));
    // Deleting passes the folder itself, where adding a subfolder passes only an id.
    EXPECT_EQ(commandAt(folderMenu, {"Delete Folder"}),
              (NavigatorCommand{.kind = NavigatorCommand::Kind::deleteFolder, .folder = work}));
}

// The two move menus differ when there are no folders: the document menu drops its move entry
// altogether, the ticked menu keeps the root.
TEST_F(NavigatorMenusTest, WithoutFoldersTheDocumentMenuHasNoMoveAndMoveToHoldsOnlyTheRoot)
{
    EXPECT_EQ(outline(NavigatorMenus::documentMenu(&document, &folders, false)),
              (QStringList{"Share (off)", "-", "Delete !"}));
    EXPECT_EQ(outline(NavigatorMenus::moveTickedMenu(&folders)), QStringList{"Root (No Folder)"});
}

TEST_F(NavigatorMenusTest, TheFolderChoiceNestsFoldersWithSubfoldersBehindMoveHere)
{
    // Work is added first but sorts after Home, so the expected Home before Work shows that the
    // sort order decides and not the order of adding.
    Folder *work = addFolder(QStringLiteral("Work"), nullptr, 1);
    Folder *home = addFolder(QStringLiteral("Home"), nullptr, 0);
    Folder *reports = addFolder(QStringLiteral("Reports"), work);
    addFolder(QStringLiteral("2024"), reports);

    const QList<NavigatorMenuItem> menu = NavigatorMenus::documentMenu(&document, &folders, false);
    EXPECT_EQ(outline(menu), (QStringList{"Share (off)", "Move to Folder", "  Root (No Folder)", "  -", "  Home",
                                          "  Work", "    Move here", "    -", "    Reports", "      Move here",
                                          "      -", "      2024", "-", "Delete !"}));
    using Kind = NavigatorCommand::Kind;
    // Moving to the root is a move command without a folder id.
    EXPECT_EQ(commandAt(menu, {"Move to Folder", "Root (No Folder)"}),
              (NavigatorCommand{.kind = Kind::moveDocument, .document = &document}));
    EXPECT_EQ(commandAt(menu, {"Move to Folder", "Home"}),
              (NavigatorCommand{.kind = Kind::moveDocument, .document = &document, .folderId = home->id()}));
    EXPECT_EQ(commandAt(menu, {"Move to Folder", "Work", "Reports", "Move here"}),
              (NavigatorCommand{.kind = Kind::moveDocument, .document = &document, .folderId = reports->id()}));

    const QList<NavigatorMenuItem> ticked = NavigatorMenus::moveTickedMenu(&folders);
    // The outline lists nested items too, so only the first four lines are compared; the lines
    // after "Work" belong to its submenu.
    EXPECT_EQ(outline(ticked).first(4), (QStringList{"Root (No Folder)", "-", "Home", "Work"}));
    EXPECT_EQ(commandAt(ticked, {"Work", "Move here"}),
              (NavigatorCommand{.kind = Kind::moveTickedDocuments, .folderId = work->id()}));
}

TEST_F(NavigatorMenusTest, SharedEntriesOfferTheirOwnActions)
{
    SharedDocumentInfo info;
    // Shared entries are known by the id written as text, and the commands below carry that same
    // text.
    info.documentId = Uuid::text(document.id());

    EXPECT_EQ(outline(NavigatorMenus::ownerEntryMenu(info, false)), (QStringList{"Manage Sharing (off)", "Stop Sharing !"}));
    EXPECT_EQ(commandAt(NavigatorMenus::ownerEntryMenu(info, false), {"Stop Sharing"}),
              (NavigatorCommand{.kind = NavigatorCommand::Kind::stopSharing, .documentId = info.documentId}));
    EXPECT_EQ(outline(NavigatorMenus::guestEntryMenu(info)), QStringList{"Remove !"});
    EXPECT_EQ(commandAt(NavigatorMenus::guestEntryMenu(info), {"Remove"}),
              (NavigatorCommand{.kind = NavigatorCommand::Kind::leaveSharedDocument, .documentId = info.documentId}));
}
} // namespace
