/*
 * Checks the toolbar's three links to the view model: the size label follows the current font
 * size, the image action is enabled once a handler for images is set, and its shortcuts change the
 * text of an editor in the same window. The first two need just a view model, while the shortcuts
 * need a shown, active window.
 */
#include "TextEditor/TextEditorToolbar.h"

#include "Core/EditorTextView.h"
#include "TextEditor/TextEditorViewModel.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

TEST(TextEditorToolbar, ShowsTheWholePointsOfTheSize)
{
    TextEditorViewModel viewModel{FolivoDocument()};
    TextEditorToolbar toolbar(&viewModel);
    EXPECT_EQ(toolbar.sizeLabel()->text(), QStringLiteral("14pt"));
    // The fraction is cut off, not rounded: 13.7 shows as 13pt.
    viewModel.setCurrentFontSize(13.7);
    EXPECT_EQ(toolbar.sizeLabel()->text(), QStringLiteral("13pt"));
}

TEST(TextEditorToolbar, InsertImageIsEnabledWhileTheHostTakesImages)
{
    TextEditorViewModel viewModel{FolivoDocument()};
    TextEditorToolbar toolbar(&viewModel);
    EXPECT_FALSE(toolbar.insertImageAction()->isEnabled());
    QList<QSizeF> sizes;
    viewModel.setOnImageInsertRequested([&](const QByteArray &, const QSizeF &size) { sizes.append(size); });
    EXPECT_TRUE(toolbar.insertImageAction()->isEnabled());

    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("p.png"));
    QImage(40, 25, QImage::Format_ARGB32).save(picture);
    const QString damaged = folder.filePath(QStringLiteral("d.png"));
    QFile file(damaged);
    file.open(QIODevice::WriteOnly);
    file.write("\x89PNG broken");
    // Closing flushes the bytes, so the toolbar reads the damaged content and not an empty file.
    file.close();
    toolbar.insertImageFile(damaged);
    toolbar.insertImageFile(folder.filePath(QStringLiteral("missing.png")));
    toolbar.insertImageFile(picture);
    // Of the three files only the readable one reaches the handler, with its pixel size of 40 by
    // 25; the damaged and the missing one are dropped without a call.
    EXPECT_EQ(sizes, QList<QSizeF>{QSizeF(40, 25)});
}

TEST(TextEditorToolbar, ShortcutsReachTheEditorAndMarkChanged)
{
    TextEditorViewModel viewModel{FolivoDocument()};
    QMainWindow window;
    auto *editor = new EditorTextView(&viewModel);
    window.setCentralWidget(editor);
    window.addToolBar(new TextEditorToolbar(&viewModel));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    editor->setPlainText(QStringLiteral("text"));
    editor->selectAll();

    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QTextCursor cursor(editor->document());
    // A cursor reports the format of the character before it, so position 1 reads the first
    // letter.
    cursor.setPosition(1);
    EXPECT_TRUE(cursor.charFormat().font().bold());
    EXPECT_TRUE(viewModel.hasUnsavedChanges());

    QTest::keyClick(editor, Qt::Key_Bar, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

} // namespace
