/*
 * Checks which drags the container takes, which picture a drop delivers and at what size, and how
 * the text view shares drags with it. The first group sends events to the container itself, with
 * real files in a temporary folder. The second sends them to the text view's viewport, where image
 * drags have to reach the container and plain text has to stay. In both, a drop is sent only after
 * the enter event was accepted.
 */
#include "app/editor/EditorContainer.h"
#include "app/editor/FolivoTextView.h"

#include "ViewPoints.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
/// A PNG of 72 dpi, whose size in points is its size in pixels.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // 72 dots per inch are 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A 3 × 2 image file saved under a name whose extension is in capitals.
const QString imageFile = QStringLiteral("photo.PNG");
/// A 5 × 4 image carried as the drag's own PNG data.
const QByteArray dragPng = pngOfSize(5, 4);

struct DropCase
{
    const char *name;
    /// Files of the drag, from: imageFile, "notes.txt", "paper.pdf", "fake.png" (text bytes).
    QStringList files;
    // Kept apart from the files, so that a drag with no list of URLs at all can be made.
    bool withUrlList;
    bool withPng;
    bool withTiff;
    // The answer to the enter event alone. A drag may be accepted and its drop still deliver
    // nothing, as with a file named like an image that holds only text.
    bool dragAccepted;
    /// The size of the image a drop delivers; none when the drop takes nothing.
    std::optional<QSizeF> delivered;
    friend void PrintTo(const DropCase &c, std::ostream *out) { *out << c.name; }
};

class EditorContainerDrop : public ::testing::TestWithParam<DropCase>
{
protected:
    void SetUp() override
    {
        write(imageFile, pngOfSize(3, 2));
        write(QStringLiteral("notes.txt"), "notes");
        write(QStringLiteral("paper.pdf"), "%PDF-1.4");
        write(QStringLiteral("fake.png"), "no image here");
    }

    // A failed ASSERT leaves only this function, so the rest of SetUp still runs. The file is
    // closed when it goes out of scope.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
};

TEST_P(EditorContainerDrop, AcceptsAndDeliversAsTheDropRulesSay)
{
    const DropCase &c = GetParam();
    QMimeData data;
    if (c.withUrlList) {
        QList<QUrl> urls;
        for (const QString &name : c.files)
            urls.append(QUrl::fromLocalFile(folder.filePath(name)));
        data.setUrls(urls);
    }
    if (c.withPng)
        data.setData(QStringLiteral("image/png"), dragPng);
    if (c.withTiff)
        data.setData(QStringLiteral("image/tiff"), "II*\0");
    // The container becomes the view's parent and deletes it, so the test must not.
    auto *view = new FolivoTextView;
    EditorContainer container(view);
    QSignalSpy dropped(&container, &EditorContainer::imageDropped);

    QDragEnterEvent enter({5, 5}, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &enter);
    EXPECT_EQ(enter.isAccepted(), c.dragAccepted);
    if (!c.dragAccepted)
        return;
    // Both copy and move are offered, and copy has to be chosen: a move could lead the source to
    // remove its file.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    QDropEvent drop({5, 5}, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&container, &drop);
    EXPECT_EQ(drop.isAccepted(), c.delivered.has_value());
    ASSERT_EQ(dropped.size(), c.delivered ? 1 : 0);
    if (c.delivered) {
        EXPECT_EQ(dropped.first().at(1).toSizeF(), *c.delivered);
        // The two pictures differ in size, so the delivered size tells whether the bytes should be
        // those of the drag or of the file.
        const QByteArray expected = *c.delivered == QSizeF(5, 4) ? dragPng : pngOfSize(3, 2);
        EXPECT_EQ(dropped.first().at(0).toByteArray(), expected);
    }
}

// An image anywhere among the files is enough for the drag to be accepted, but the drop reads only
// the first file. When that one gives no image, the drag's own PNG is used, if there is one. A PDF
// is refused at once, even beside TIFF data.
INSTANTIATE_TEST_SUITE_P(
    , EditorContainerDrop,
    ::testing::Values(
        DropCase{"anExtensionInCapitals", {imageFile}, true, false, false, true, QSizeF(3, 2)},
        DropCase{"aPdfIsRefusedEvenWithTiffData", {QStringLiteral("paper.pdf")}, true, false, true, false, {}},
        DropCase{"textThenImageReadsOnlyTheFirstFile", {QStringLiteral("notes.txt"), imageFile}, true, false, false,
                 true, {}},
        DropCase{"textThenImageFallsBackToTheDragsPng", {QStringLiteral("notes.txt"), imageFile}, true, true, false,
                 true, QSizeF(5, 4)},
        DropCase{"anImageNameWithoutAnImage", {QStringLiteral("fake.png")}, true, false, false, true, {}},
        DropCase{"anImageNameWithoutAnImageFallsBackToThePng", {QStringLiteral("fake.png")}, true, true, false, true,
                 QSizeF(5, 4)},
        DropCase{"pngDataWithoutUrls", {}, false, true, false, true, QSizeF(5, 4)},
        DropCase{"nothingToTake", {}, false, false, false, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EditorContainer, HoldsTheViewWithoutMarginsAndTakesItsImageDrags)
{
    auto *view = new FolivoTextView;
    EditorContainer container(view);
    container.resize(400, 300);
    container.show();

    EXPECT_EQ(view->parentWidget(), &container);
    EXPECT_EQ(view->geometry(), container.rect());
    EXPECT_EQ(view->imageDropHandler(), &container);
}

/// A text view inside its container, shown, with its text and the caret at the start.
class ImageDragRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.resize(500, 300);
        container.show();
        view->setDocumentText(QStringLiteral("abcd"));
        view->select({0, 0});
    }

    /// Drags the data over the view's second character and drops it; returns whether the drop was taken.
    bool dragAndDrop(const QMimeData &data)
    {
        // The middle of "b" in "abcd". Text dropped there goes in before it, at position 1.
        const QPoint at = ViewPoints::characterCentre(*view, 1);
        // A scroll area gets its drag events through the viewport, so they are sent there and not
        // to the view itself.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        return drop.isAccepted();
    }

    // Declared before the container, whose initialiser needs it. Members are destroyed in reverse
    // order, so the container goes first and takes the view with it as its child.
    FolivoTextView *view = new FolivoTextView;
    EditorContainer container{view};
};

TEST_F(ImageDragRouting, AnImageOverTheTextGoesToTheContainer)
{
    QSignalSpy dropped(&container, &EditorContainer::imageDropped);
    QMimeData data;
    // No such file exists, so the picture has to come from the PNG data. The drag also carries
    // text, which would appear in the document if the view handled the drop itself.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/IMG_1.HEIC"))});
    data.setText(QStringLiteral("file:///nowhere/IMG_1.HEIC"));
    data.setData(QStringLiteral("image/png"), dragPng);

    EXPECT_TRUE(dragAndDrop(data));

    EXPECT_EQ(view->documentText(), QStringLiteral("abcd"));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first().at(0).toByteArray(), dragPng);
}

TEST_F(ImageDragRouting, AHighResolutionPictureIsDeliveredAtItsSizeInPoints)
{
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.setDotsPerMeterX(5669); // 144 dpi
    picture.setDotsPerMeterY(5669);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QSignalSpy dropped(&container, &EditorContainer::imageDropped);
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png);

    EXPECT_TRUE(dragAndDrop(data));

    ASSERT_EQ(dropped.size(), 1);
    const QSizeF points = dropped.first().at(1).toSizeF();
    // 400 pixels at 144 dots per inch are 400 * 72 / 144 = 200 points. The tolerance absorbs the
    // rounding of 5669.3 dots per metre to 5669.
    EXPECT_NEAR(points.width(), 200, 0.5);
    EXPECT_NEAR(points.height(), 100, 0.5);
}

TEST_F(ImageDragRouting, PlainTextStaysWithTheTextView)
{
    QSignalSpy dropped(&container, &EditorContainer::imageDropped);
    QMimeData data;
    data.setText(QStringLiteral("X"));

    EXPECT_TRUE(dragAndDrop(data));

    EXPECT_EQ(view->documentText(), QStringLiteral("aXbcd"));
    EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(ImageDragRouting, AreRefusedOnceTheHandlerIsGone)
{
    auto *handler = new QWidget;
    // Replaces the container as the handler and then deletes the replacement, so the view has to
    // notice that the widget is gone rather than use the old pointer.
    view->setImageDropHandler(handler);
    delete handler;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/photo.png"))});
    data.setText(QStringLiteral("file:///nowhere/photo.png"));

    // With no handler left, the image drag is refused outright. The text it also carries is not
    // inserted in its place.
    EXPECT_FALSE(dragAndDrop(data));
    EXPECT_EQ(view->documentText(), QStringLiteral("abcd"));
}
} // namespace
