// The ways into the PDF export: the button that ends the editor screen's toolbar group and File > Export as PDF…,
// through the sheet and the save dialog to a written file.

#include "app/window/MainWindow.h"

#include "app/state/support/AppStateFixture.h"

#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "app/export-views/PDFExportSettingsView.h"
#include "app/export-views/PdfExportFlow.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Fixture with a main window on screen for an adopted user, and one stored note, "Field notes.md",
// open in its editor. HOME points at a temporary folder while a test runs, so the Documents folder
// the save dialog opens in lies there too.
class PdfExportEntryTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The user's Documents folder, where the save dialog opens.
        m_oldHome = qgetenv("HOME");
        // Set before the window is built and before a test asks QStandardPaths, so that both work
        // out Documents from the same temporary home.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QDir(m_home.path()).mkpath(QStringLiteral("Documents"));
        adoptUser();
        window = std::make_unique<MainWindow>(*defaults);
        window->showContent(MainWindow::Content::main, state.get());
        window->show();
        notes =
            storedDocument(QStringLiteral("Field notes.md"), QStringLiteral("# Field notes\n\nThe heron came back."));
        state->reloadDocuments();
        editor().setDocument(notes);
        // A fatal failure here keeps the test body from running, so each test may rely on the note
        // being the editor's document.
        ASSERT_TRUE(waitUntil([&] { return editor().document() == notes; }));
    }

    void TearDown() override
    {
        // The window was given the defaults and the state to work on, so it has to go before the
        // base fixture tears down.
        window.reset();
        qputenv("HOME", m_oldHome);
        AppStateFixture::TearDown();
    }

    DocumentEditorView &editor() { return *window->mainView()->editor(); }

    QToolButton *exportButton()
    {
        // The button is known by its accessible name alone; a change of that name makes this
        // return null.
        for (QToolButton *button : editor().findChildren<QToolButton *>()) {
            if (button->accessibleName() == QStringLiteral("Export as PDF"))
                return button;
        }
        return nullptr;
    }

    // Looked up afresh on each call, and null until the sheet has been opened as a child of the
    // editor.
    PDFExportSettingsView *sheet() { return editor().findChild<PDFExportSettingsView *>(); }

    QTemporaryDir m_home;
    QByteArray m_oldHome;
    std::unique_ptr<MainWindow> window;
    Document *notes = nullptr;
};

TEST_F(PdfExportEntryTest, TheButtonEndsTheToolbarGroupAndOpensTheSheetWithTheTitlesName)
{
    QToolButton *button = exportButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_FALSE(button->toolTip().isEmpty());
    QHBoxLayout *group = nullptr;
    // indexOf gives -1 for a layout that does not hold the button itself, so an outer row that
    // only nests the group is passed over.
    for (QHBoxLayout *row : editor().findChildren<QHBoxLayout *>()) {
        if (row->indexOf(button) >= 0)
            group = row;
    }
    ASSERT_NE(group, nullptr);
    // Spacers and nested layouts count as items too, so not even a stretch may follow the button.
    EXPECT_EQ(group->indexOf(button), group->count() - 1);

    button->click();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->filename(), QStringLiteral("Field notes"));
}

TEST_F(PdfExportEntryTest, FileMenuExportAsPdfOpensTheSheet)
{
    QAction *exportPDF = nullptr;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Export as PDF\u2026"))
            exportPDF = action;
    }
    ASSERT_NE(exportPDF, nullptr);
    EXPECT_TRUE(exportPDF->isEnabled());
    EXPECT_EQ(exportPDF->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    exportPDF->trigger();
    EXPECT_NE(sheet(), nullptr);
}

TEST_F(PdfExportEntryTest, ExportOffersTheNameInDocumentsAndWritesThePdfWhereTheUserChose)
{
    exportButton()->click();
    ASSERT_NE(sheet(), nullptr);
    sheet()->filenameField()->setText(QStringLiteral("a/b"));
    sheet()->exportButton()->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = editor().findChild<QFileDialog *>()) != nullptr; }));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(documents).absolutePath());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    // A slash cannot stand in a file name: "a/b" is offered as "a_b" with the suffix added.
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), QStringLiteral("a_b.pdf"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chosen.pdf"));
    // The user picks another place: the dialog reports it as it does when accepted.
    Q_EMIT dialog->fileSelected(path);
    dialog->close();
    // Checked without a wait: the PDF has to be written by the time the signal and the close have
    // returned.
    ASSERT_TRUE(QFile::exists(path));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    // Page 0 is the first page; the heading and the paragraph both have to be on it as text that
    // can be extracted, not as a picture.
    const QString text = pdf.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Field notes")));
    EXPECT_TRUE(text.contains(QStringLiteral("The heron came back.")));
    EXPECT_TRUE(editor().pdfExport()->errorMessage().isEmpty());
}

} // namespace
