// Pictures dropped on the editor screen: shown at once from memory, written into the text as an image block,
// uploaded to the backend's storage, and the block given the storage id the upload returned.

#include "app/window/DocumentEditorView.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"

#include "Images/ImageAttachmentManager.h"
#include "Models/KVMLParser.h"
#include "app/editor/BlockViews.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/ModelSettings.h"
#include "app/state/ZoomSettings.h"
#include "platform/Uuid.h"
#include "server/BackendServer.h"

#include <QBuffer>
#include <QHostAddress>

using namespace std::chrono_literals;

namespace {
// Encodes a plain coloured picture in memory, so the drop gets bytes that really decode. The
// format is named explicitly because a buffer has no file name to derive it from.
QByteArray pngBytes(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class DocumentEditorImagesTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        // The options are built from the zoom and model settings, so both must exist before the
        // view. The fixture keeps them as members, and TearDown destroys the view first.
        view = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
    }

    void TearDown() override
    {
        view.reset();
        AppStateFixture::TearDown();
    }

    Document *openDocument(const QString &text)
    {
        Document *document = state->createDocument(QStringLiteral("Pictures"), text);
        view->setDocument(document);
        // Waits for the editor to hold the new text, so that a caret set afterwards refers to this
        // document.
        waitUntil([&] { return view->editor()->text() == text; });
        return document;
    }

    // Parses the current text anew on each call, so two calls around an upload can give different
    // storage ids for the same block.
    QList<ImageAttachmentModel> imagesInText() const { return KVMLParser::parse(view->text()).images; }

    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> view;
};

TEST_F(DocumentEditorImagesTest, ADroppedPictureShowsAtOnceAndItsBlockGetsTheStorageIdOfItsUpload)
{
    // Port 0 lets the system choose a free port.
    server->listen(QHostAddress::LocalHost, 0); // the storage routes
    openDocument(QStringLiteral("Before after"));
    view->editor()->setSelectedRange(TextRange{7, 0});
    // The drop is handled by the view, so the test waits until the view has taken over the
    // editor's caret. Position 7 lies just behind "Before ", which is where the block must split
    // the text.
    ASSERT_TRUE(waitUntil([&] { return view->selectedRange() == TextRange{7, 0}; }));

    view->handleImageDrop(pngBytes(40, 30), QSizeF(40, 30));
    ASSERT_EQ(imagesInText().size(), 1);
    // A copy, kept so that the block's id can be compared after the upload has rewritten the text.
    const ImageAttachmentModel dropped = imagesInText().first();
    EXPECT_EQ(dropped.storageId, QStringLiteral("pending"));
    EXPECT_EQ(dropped.size, QSizeF(40, 30));
    // The block is set off by a blank line on both sides, although the caret stood in the middle
    // of a line.
    EXPECT_TRUE(view->text().startsWith(QStringLiteral("Before \n\n```"))) << view->text().toStdString();
    EXPECT_TRUE(view->text().endsWith(QStringLiteral("```\n\nafter")));
    EXPECT_TRUE(view->pendingImages().contains(Uuid::text(dropped.id)));

    // The emptiness test comes first because first() must not be called on an empty list while the
    // text is being changed.
    ASSERT_TRUE(waitUntil([&] { return !imagesInText().isEmpty() && imagesInText().first().storageId != "pending"; }));
    EXPECT_EQ(imagesInText().first().id, dropped.id);
    // Once the block names its stored picture, the copy in memory is no longer kept.
    EXPECT_TRUE(view->pendingImages().isEmpty());
    EXPECT_EQ(mutations.value(QStringLiteral("images:registerUpload")), 1);
}

TEST_F(DocumentEditorImagesTest, APictureDroppedBeforeAnyClickGoesAtTheEndOfTheText)
{
    const QString text = QStringLiteral("# Pictures\nFirst line\nLast line");
    // Another document was open and had a caret at its start: the next one starts without a selection.
    openDocument(QStringLiteral("Other text"));
    view->editor()->setSelectedRange(TextRange{0, 0});
    ASSERT_TRUE(waitUntil([&] { return view->selectedRange() == TextRange{0, 0}; }));
    // Opening this document must forget the caret at 0. If it were carried over, the block would
    // come before the heading instead of after the last line.
    openDocument(text);

    view->handleImageDrop(pngBytes(40, 30), QSizeF(40, 30));

    ASSERT_EQ(imagesInText().size(), 1);
    EXPECT_TRUE(view->text().startsWith(text + QStringLiteral("\n\n```"))) << view->text().toStdString();
}

TEST_F(DocumentEditorImagesTest, AFailedUploadKeepsThePendingBlockAndItsPicture)
{
    // The server does not listen, so the storage's upload address leads nowhere.
    openDocument(QStringLiteral("Text"));
    view->handleImageDrop(pngBytes(20, 20), QSizeF(20, 20));
    ASSERT_EQ(imagesInText().size(), 1);
    const QString imageId = Uuid::text(imagesInText().first().id);

    // Waits the full 300 ms, because a failure is expected to change nothing and so offers no
    // condition to wait for.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(imagesInText().first().storageId, QStringLiteral("pending"));
    EXPECT_TRUE(view->pendingImages().contains(imageId));

    // Its view is answered from memory, at once.
    ImageAttachmentView *imageView =
        view->editor()->blockViews()->images()->imageViews().value(imagesInText().first().id);
    ASSERT_TRUE(imageView);
    // No wait follows: the picture kept for the pending block must end the loading state within
    // this call.
    view->handleLoadImage(imageId);
    EXPECT_FALSE(imageView->isLoading());
}

TEST_F(DocumentEditorImagesTest, BytesThatAreNoPictureChangeNothing)
{
    openDocument(QStringLiteral("Text"));
    // Created before the drop so that it catches the message logged during it.
    LogCapture log;
    // The size is plausible but the bytes do not decode. The refusal has to come before a block is
    // written or a pending picture recorded.
    view->handleImageDrop(QByteArray("not a picture"), QSizeF(10, 10));
    EXPECT_EQ(view->text(), QStringLiteral("Text"));
    EXPECT_TRUE(view->pendingImages().isEmpty());
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("[DocumentEditorView] Failed to create NSImage from dropped data")));
}
