/*
 * Drives FolderEditorSheet the way a user would and checks what reaches the folder service. A
 * sheet is built from the service, the folder to edit (null makes a new one) and a parent id (null
 * means top level). Tests fill the name field, pick swatches and then save, press Return or
 * cancel, and read the outcome back from the service or the edited folder. Tests that begin with a
 * stored folder call loadFolders before they build the sheet. Name trimming and the button's text
 * colour run as tables of cases.
 */
#include "app/window/FolderEditorSheet.h"

#include "app/state/support/FolderServiceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {
struct TrimCase
{
    const char *name;
    QString typed;
    QString trimmed;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
    // failure would dump the struct's raw bytes.
    friend void PrintTo(const TrimCase &c, std::ostream *out) { *out << c.name; }
};

class TrimCases : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimCases, LoseSpacesAndTabsAtTheEnds)
{
    EXPECT_EQ(FolderEditorSheet::trimmedName(GetParam().typed), GetParam().trimmed);
}

// The empty first argument leaves out the instantiation prefix, and the lambda makes the case name
// the test's suffix, so names must be unique and valid in identifiers. Trimming covers Unicode
// spaces as well: tab, U+00A0, "Work", U+2003, tab becomes "Work", whereas a newline at either end
// stays.
INSTANTIATE_TEST_SUITE_P(
    , TrimCases,
    ::testing::Values(TrimCase{"twoSpacesOnEachSide", QStringLiteral("  Work  "), QStringLiteral("Work")},
                      TrimCase{"tabsAndNoBreakSpaces", QStringLiteral("\t\u00A0Work\u2003\t"), QStringLiteral("Work")},
                      TrimCase{"spacesInsideStay", QStringLiteral(" Team notes "), QStringLiteral("Team notes")},
                      TrimCase{"lineBreaksStay", QStringLiteral("\nWork\n"), QStringLiteral("\nWork\n")},
                      TrimCase{"onlySpacesLeaveNothing", QStringLiteral("   "), QString()}),
    [](const ::testing::TestParamInfo<TrimCase> &info) { return std::string(info.param.name); });

class FolderEditorSheetTest : public FolderServiceFixture
{
protected:
    // Searches all descendants by accessible name, which is capitalised ("Teal") unlike the stored
    // raw value ("teal"). A missing name records a non-fatal failure and yields null.
    QAbstractButton *swatch(FolderEditorSheet &sheet, const QString &name)
    {
        for (QAbstractButton *button : sheet.findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == name)
                return button;
        }
        ADD_FAILURE() << "no swatch " << name.toStdString();
        return nullptr;
    }
};

TEST_F(FolderEditorSheetTest, ANewFolderStartsNamelessAndIndigoAndCannotBeCreatedBlank)
{
    FolderEditorSheet sheet(*service, nullptr, QUuid());

    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("New Folder"));
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Create"));
    EXPECT_EQ(sheet.nameField()->placeholderText(), QStringLiteral("Folder Name"));
    EXPECT_EQ(sheet.selectedColor(), FolderColor::indigo);
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());

    // Calling save directly goes around the disabled button, so save itself has to refuse a name
    // that trims to nothing.
    sheet.save();
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(service->folders().isEmpty());
}

TEST_F(FolderEditorSheetTest, CreatingSavesTheTrimmedNameAndColourInsideTheParent)
{
    Folder *parent = storedFolder(QStringLiteral("Parent"));
    service->loadFolders();
    FolderEditorSheet sheet(*service, nullptr, parent->id());
    // The spy has to exist before the input, since it records only signals emitted after it
    // connects.
    QSignalSpy closed(&sheet, &QDialog::accepted);

    QTest::keyClicks(sheet.nameField(), QStringLiteral("  Ideas  "));
    swatch(sheet, QStringLiteral("Teal"))->click();
    EXPECT_TRUE(closed.isEmpty());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return); // as the Create button does

    // Checked fatally because first() on an empty list is undefined. One child here and one
    // accepted signal below also show that a single Return saves just once.
    ASSERT_EQ(service->children(parent->id()).size(), 1);
    const Folder *created = service->children(parent->id()).first();
    EXPECT_EQ(created->name(), QStringLiteral("Ideas"));
    EXPECT_EQ(created->colorRaw(), QStringLiteral("teal"));
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(FolderEditorSheetTest, WithoutAParentTheNewFolderIsAtTheTopLevel)
{
    FolderEditorSheet sheet(*service, nullptr, QUuid());
    sheet.nameField()->setText(QStringLiteral("Top"));

    sheet.save();

    ASSERT_EQ(service->rootFolders().size(), 1);
    EXPECT_TRUE(service->rootFolders().first()->parentFolderId().isNull());
}

TEST_F(FolderEditorSheetTest, EditingAnUnknownColourShowsIndigoAndSavesIt)
{
    Folder *folder = storedFolder(QStringLiteral("Old"));
    // "magenta" matches no known colour, so the sheet falls back to indigo, and saving without
    // touching a swatch replaces the stored value.
    folder->setColorRaw(QStringLiteral("magenta"));
    service->loadFolders();
    FolderEditorSheet sheet(*service, folder, QUuid());

    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Edit Folder"));
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Old"));
    EXPECT_EQ(sheet.selectedColor(), FolderColor::indigo);
    sheet.saveButton()->click();

    EXPECT_EQ(folder->name(), QStringLiteral("Old"));
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("indigo"));
}

TEST_F(FolderEditorSheetTest, ChangingOnlyTheColourKeepsTheName)
{
    Folder *folder = storedFolder(QStringLiteral("Kept"));
    service->loadFolders();
    FolderEditorSheet sheet(*service, folder, QUuid());

    swatch(sheet, QStringLiteral("Brown"))->click();
    swatch(sheet, QStringLiteral("Brown"))->click(); // choosing the chosen colour again changes nothing
    sheet.saveButton()->click();

    EXPECT_EQ(folder->name(), QStringLiteral("Kept"));
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("brown"));
}

TEST_F(FolderEditorSheetTest, CancelLeavesTheFolderAsItWas)
{
    Folder *folder = storedFolder(QStringLiteral("Same"));
    service->loadFolders();
    // Read before the sheet exists, so a version change caused by opening, typing, choosing or
    // cancelling would show in the comparison.
    const qint64 version = folder->localVersion();
    FolderEditorSheet sheet(*service, folder, QUuid());

    sheet.nameField()->setText(QStringLiteral("Other"));
    swatch(sheet, QStringLiteral("Red"))->click();
    sheet.cancelButton()->click();

    EXPECT_EQ(folder->name(), QStringLiteral("Same"));
    // The test never sets a colour, so "blue" is what the stored folder started with, not the Red
    // just picked.
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("blue"));
    EXPECT_EQ(folder->localVersion(), version);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}
} // namespace

TEST_F(FolderEditorSheetTest, OpensAsASheetWithTheKeyboardInItsNameField)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only within an active window, so the focus check below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Allocated on the heap because WA_DeleteOnClose deletes it on closing; if an assertion
    // returns early, the parent window deletes it instead.
    auto *sheet = new FolderEditorSheet(*service, nullptr, QUuid(), &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);

    sheet->open();

    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheet->nameField(); }));
    const Qt::WindowFlags flags = sheet->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Both are top-level windows, so both geometries are in screen coordinates and can be compared
    // directly.
    EXPECT_TRUE(window.geometry().contains(sheet->geometry())) << "the sheet stays over its window";
    sheet->close();
}

namespace {
struct ContrastCase
{
    const char *name;
    FolderColor color;
    QColor text;
};

// Uses WithParamInterface because the fixture already brings in the test base class, which
// TestWithParam would add a second time.
class CreateButtonText : public FolderEditorSheetTest, public ::testing::WithParamInterface<ContrastCase>
{
};
} // namespace

TEST_P(CreateButtonText, IsReadableOnTheChosenColour)
{
    FolderEditorSheet sheet(*service, nullptr, QUuid());
    // The name enables the button; while disabled, its palette would answer with the colours of
    // the disabled group.
    sheet.nameField()->setText(QStringLiteral("Ideas"));
    sheet.setSelectedColor(GetParam().color);

    EXPECT_EQ(sheet.saveButton()->palette().color(QPalette::ButtonText), GetParam().text);
}

// Two cases expect black and two white, so one fixed text colour could not pass them all.
INSTANTIATE_TEST_SUITE_P(, CreateButtonText,
                         ::testing::Values(ContrastCase{"yellow", FolderColor::yellow, Qt::black},
                                           ContrastCase{"green", FolderColor::green, Qt::black},
                                           ContrastCase{"indigo", FolderColor::indigo, Qt::white},
                                           ContrastCase{"red", FolderColor::red, Qt::white}),
                         [](const auto &info) { return std::string(info.param.name); });
