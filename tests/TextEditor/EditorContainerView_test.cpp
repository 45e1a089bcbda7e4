/*
 * Runs the editor container against a real view model and checks that the two stay in step. Typed
 * text must be in the document when it is read or when the container goes, and a document set from
 * outside must replace the shown text. Image and resize signals are fired on the image manager
 * directly, in place of a user's gestures. The drop tests send an enter event and then a drop, and
 * compare the bytes passed to the handler with a table of cases.
 */
#include "TextEditor/EditorContainerView.h"

#include "Core/EditorTextView.h"
#include "Images/ImageAttachmentManager.h"
#include "TextEditor/AlignmentGuideView.h"
#include "TextEditor/TextEditorViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Encodes a plain red picture in memory, so the drop cases have valid PNG bytes without a file
// kept beside the tests.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class Container : public ::testing::Test
{
protected:
    // Declared before the container, so it is destroyed after it: the container keeps a pointer to
    // the view model and still writes the last edit to it while it is being destroyed.
    TextEditorViewModel viewModel{FolivoDocument()};
    EditorContainerView container{&viewModel};

    void SetUp() override
    {
        container.resize(400, 300);
        container.show();
        QCoreApplication::processEvents(); // the manager is wired one turn after creation
    }
};

TEST_F(Container, TextAndSizeReachTheViewModel)
{
    QTest::keyClicks(container.textView(), QStringLiteral("hi"));
    EXPECT_EQ(viewModel.document().content.text, QStringLiteral("hi"));
    EXPECT_TRUE(viewModel.hasUnsavedChanges());

    viewModel.markSaved();
    container.textView()->selectAll();
    // The size goes from 14 to 15 because an editor with selected text is there to answer the
    // command. The document is then marked saved before events are processed, so anything
    // delivered late would show up as a false unsaved change.
    viewModel.increaseFontSize();
    viewModel.markSaved();
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel.currentFontSize(), 15);
    EXPECT_FALSE(viewModel.hasUnsavedChanges());
}

// The document is read right after typing, with no wait in between, so text still held back in the
// editor would be missing. A round through fileContents() and decodePayload() checks both stored
// forms, the plain text and the rich fragment.
TEST_F(Container, EachSaveHoldsWhatWasTypedUpToIt)
{
    for (const QString &typed : {QStringLiteral("first"), QStringLiteral(" second")}) {
        QTest::keyClicks(container.textView(), typed);
        EXPECT_TRUE(viewModel.hasUnsavedChanges());
        const FolivoDocument saved = FolivoDocument::decodePayload(viewModel.document().fileContents());
        EXPECT_EQ(saved.content.text, container.textView()->toPlainText());
        EXPECT_EQ(saved.attributedString.toPlainText(), container.textView()->toPlainText());
        viewModel.markSaved();
    }
    EXPECT_EQ(viewModel.document().content.text, QStringLiteral("first second"));
}

TEST_F(Container, ATextSetFromOutsideIsShownAndReplacesAnEditNotYetSaved)
{
    FolivoDocument other;
    other.attributedString = QTextDocumentFragment::fromPlainText(QStringLiteral("another document"));
    other.content.text = QStringLiteral("another document");
    const std::pair<const char *, std::function<void()>> replacements[] = {
        {"another document", [&] { viewModel.setDocument(other); }},
        {"a given text", [&] { viewModel.updateText(QTextDocumentFragment::fromPlainText(QStringLiteral("given"))); }},
    };
    // The container lives on through both cases, so in the second one the draft is typed into the
    // text the first one set. The pending draft must be dropped, not written over the new content.
    for (const auto &[name, replace] : replacements) {
        QTest::keyClicks(container.textView(), QStringLiteral("draft"));
        replace();
        EXPECT_EQ(container.textView()->toPlainText(), viewModel.document().content.text) << name;
        EXPECT_FALSE(viewModel.document().content.text.contains(QStringLiteral("draft"))) << name;
    }
}

TEST(ContainerLifetime, TheLastEditStaysInTheDocumentWhenTheEditorGoes)
{
    // The view model stands outside the inner block so that it outlives the container and can be
    // checked after the container's destruction.
    TextEditorViewModel viewModel{FolivoDocument()};
    {
        EditorContainerView container(&viewModel);
        QTest::keyClicks(container.textView(), QStringLiteral("kept"));
    }
    EXPECT_EQ(viewModel.document().content.text, QStringLiteral("kept"));
    EXPECT_EQ(viewModel.document().attributedString.toPlainText(), QStringLiteral("kept"));
}

TEST_F(Container, ImageViewsFollowTheDocumentFromTheTopLeftCorner)
{
    // The insert asks for (50, 60), yet the view is expected at (0, 0): the place given here does
    // not decide where the view first appears.
    viewModel.insertImage(QStringLiteral("s"), QSizeF(120, 80), QSizeF(120, 80), QPointF(50, 60), 0, {});
    const QUuid id = viewModel.document().images.first().id;
    ASSERT_EQ(container.imageManager()->imageViews().size(), 1);
    EXPECT_EQ(container.imageManager()->imageViews().value(id)->imageFrame().topLeft(), QPointF(0, 0));

    // Signals are public functions in Qt, so the test can report the deletion as the manager
    // would. The container must then remove the image from the document, and its view goes with
    // it.
    Q_EMIT container.imageManager()->imageDeleted(id);
    EXPECT_TRUE(viewModel.document().images.isEmpty());
    EXPECT_TRUE(container.imageManager()->imageViews().isEmpty());
}

TEST_F(Container, AClickBesideTheImagesClearsTheSelection)
{
    // No image has this id; a selection in the view model is enough for the click to clear. The
    // point lies inside the 400 by 300 container, near its bottom right corner.
    viewModel.selectImage(QUuid::createUuid());
    QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(390, 290));
    EXPECT_FALSE(viewModel.selectedImageId());
}

TEST_F(Container, TheGuideLayerShowsWhileAnImageIsResized)
{
    EXPECT_TRUE(container.alignmentGuideView()->isHidden());
    Q_EMIT container.imageManager()->imageResizeStarted();
    EXPECT_FALSE(container.alignmentGuideView()->isHidden());
    Q_EMIT container.imageManager()->imageResizeEnded();
    EXPECT_TRUE(container.alignmentGuideView()->isHidden());
    // Checked while the layer is hidden again: it must cover the whole container even then, so
    // that guides line up as soon as it is shown.
    EXPECT_EQ(container.alignmentGuideView()->geometry(), container.rect());
}

TEST(AlignmentGuides, DrawOnePointBlueLinesAcrossTheView)
{
    AlignmentGuideView view;
    view.resize(200, 100);
    view.setGuides({{AlignmentGuide::Orientation::vertical, 100}, {AlignmentGuide::Orientation::horizontal, 50}});
    QImage picture(200, 100, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the view's background out, so pixels away
    // from the guides stay transparent. That is what the probe at (20, 20) relies on, as it is on
    // neither line.
    view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(picture.pixelColor(100, 5), QColor(0, 122, 255));
    EXPECT_EQ(picture.pixelColor(5, 50), QColor(0, 122, 255));
    EXPECT_EQ(picture.pixelColor(20, 20).alpha(), 0);
}

enum class Outcome { refused, accepted };

// The answer to the enter event and the result of the drop are separate columns because they can
// differ: a file may be accepted by its name and still fail when its content is read.
struct DropCase
{
    const char *name;
    QString fileName; // empty: no URL list
    QByteArray fileBytes;
    QByteArray png;   // empty: no PNG data
    Outcome enter;
    std::optional<QByteArray> handed; // the bytes the drop hands on; none: the drop fails
};

void PrintTo(const DropCase &row, std::ostream *out)
{
    *out << row.name;
}

class ContainerDrops : public Container, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(ContainerDrops, AnswerAndHandOnBySharedRule)
{
    const DropCase &row = GetParam();
    QTemporaryDir folder;
    QMimeData data;
    // The file object ends with this block, which closes it and flushes the bytes to disk before
    // the drop reads them.
    if (!row.fileName.isEmpty()) {
        QFile file(folder.filePath(row.fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.fileBytes);
        data.setUrls({QUrl::fromLocalFile(file.fileName())});
    }
    if (!row.png.isEmpty())
        data.setData(QStringLiteral("image/png"), row.png);
    // Stays empty unless the handler runs, so a single comparison covers both the right bytes and
    // no call at all.
    std::optional<QByteArray> handed;
    container.setOnImageDropped([&](const QByteArray &bytes, const QPointF &) { handed = bytes; });

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &enter);
    EXPECT_EQ(enter.isAccepted(), row.enter == Outcome::accepted);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &drop);
    EXPECT_EQ(drop.isAccepted(), row.handed.has_value());
    EXPECT_EQ(handed, row.handed);
}

// Two sizes give two different byte strings, so a case can tell whether the file or the PNG data
// was handed on.
const QByteArray smallPng = pngBytes(3, 2);
const QByteArray largePng = pngBytes(30, 20);

// The extension is matched whatever its case, and a URL list goes before PNG data: a text file is
// refused even with valid PNG data beside it. PNG data steps in when an image file cannot be
// decoded or there is no URL. Tests are named by index because the case names hold blanks, which
// googletest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ContainerDrops,
    ::testing::Values(DropCase{"upper-case PNG file", "a.PNG", largePng, {}, Outcome::accepted, largePng},
                      DropCase{"webp file that decodes as nothing", "a.webp", "not an image", {}, Outcome::accepted,
                               std::nullopt},
                      DropCase{"a refused text file holding PNG bytes hands nothing on", "notes.txt", largePng,
                               smallPng, Outcome::refused, std::nullopt},
                      DropCase{"unreadable image file falls back to PNG data", "a.png", "broken", smallPng,
                               Outcome::accepted, smallPng},
                      DropCase{"PNG data without URLs", {}, {}, smallPng, Outcome::accepted, smallPng},
                      DropCase{"nothing", {}, {}, {}, Outcome::refused, std::nullopt}),
    [](const auto &info) { return std::to_string(info.index); });

// With no handler set the drop still counts as taken, but nothing may be inserted behind the
// caller's back and the document stays saved.
TEST_F(Container, ADropWithoutAHandlerSucceedsAndChangesNothing)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), smallPng);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(viewModel.document().images.isEmpty());
    EXPECT_FALSE(viewModel.hasUnsavedChanges());
}

} // namespace
