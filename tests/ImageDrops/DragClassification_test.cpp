/*
 * Checks how a drag is sorted from its contents alone: whether it goes to the image handler,
 * whether the container accepts it and which sources a drop would read. One parameterised body
 * puts the three questions to the same DragContents, because the answers may disagree, as for a
 * PDF with TIFF data that is handed on yet refused by the container. The two plain tests cover the
 * step the table skips, building DragContents from QMimeData.
 */
#include "ImageDrops/DragClassification.h"

#include "support/TestSupport.h"

#include <QMimeData>

namespace {
using Pasteboard = ImageDropSources::PasteboardImage;

QUrl file(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/tmp/") + name);
}

struct DragCase
{
    const char *name;
    // Filled in the order URLs, TIFF flag, PNG flag, so {std::nullopt, false, true} is a drag with
    // PNG data alone.
    DragContents drag;
    bool goesToImageHandler;
    bool containerAccepts;
    ImageDropSources sources;
    friend void PrintTo(const DragCase &c, std::ostream *out) { *out << c.name; }
};

class DragCases : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(DragCases, RouteAndDropAsExpected)
{
    const DragCase &c = GetParam();
    EXPECT_EQ(DragClassification::goesToImageHandler(c.drag), c.goesToImageHandler);
    EXPECT_EQ(DragClassification::containerAccepts(c.drag), c.containerAccepts);
    EXPECT_EQ(DragClassification::dropSources(c.drag), c.sources);
}

// The text file stands first: the image behind it makes the container accept the drag, while the
// expected sources stay empty.
const QList<QUrl> textThenImage{file(QStringLiteral("notes.txt")), file(QStringLiteral("photo.png"))};

INSTANTIATE_TEST_SUITE_P(
    , DragCases,
    ::testing::Values(
        DragCase{"anImageFileGoesToTheContainerAndIsRead", {QList<QUrl>{file(QStringLiteral("a.jpeg"))}},
                 true, true, {file(QStringLiteral("a.jpeg")), Pasteboard::none}},
        DragCase{"anExtensionInCapitalsIsAnImage", {QList<QUrl>{file(QStringLiteral("IMG_1.HEIC"))}}, true, true,
                 {file(QStringLiteral("IMG_1.HEIC")), Pasteboard::none}},
        DragCase{"plainTextStaysWithTheTextView", {}, false, false, {}},
        DragCase{"aTextFileStaysWithTheTextView", {QList<QUrl>{file(QStringLiteral("notes.txt"))}}, false, false,
                 {}},
        DragCase{"aPdfWithTiffDataIsHandedOnButTheContainerRefusesIt",
                 {QList<QUrl>{file(QStringLiteral("paper.pdf"))}, true, false}, true, false,
                 {std::nullopt, Pasteboard::tiff}},
        DragCase{"aTextFileThenAnImageIsAcceptedButOnlyTheFirstIsRead", {textThenImage}, true, true, {}},
        DragCase{"pngDataWithoutURLsIsAcceptedAndDelivered", {std::nullopt, false, true}, true, true,
                 {std::nullopt, Pasteboard::png}},
        DragCase{"tiffIsPreferredOverPng", {std::nullopt, true, true}, true, true,
                 {std::nullopt, Pasteboard::tiff}},
        DragCase{"anEmptyURLListIsRefusedByTheContainer", {QList<QUrl>{}, false, true}, true, false,
                 {std::nullopt, Pasteboard::png}},
        DragCase{"aFileWithoutExtensionIsNoImage", {QList<QUrl>{file(QStringLiteral("png"))}}, false, false,
                 {}}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

TEST(DragContents, ReadsURLsAndImageDataOfADrag)
{
    QMimeData data;
    data.setUrls({file(QStringLiteral("a.png"))});
    // The hex escape ends at P, which is no hex digit, so this is four bytes. They are no complete
    // picture, and hasPng must be true all the same.
    data.setData(QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG"));

    const DragContents drag = DragContents::of(data);

    EXPECT_EQ(drag.urls, QList<QUrl>{file(QStringLiteral("a.png"))});
    EXPECT_FALSE(drag.hasTiff);
    EXPECT_TRUE(drag.hasPng);
}

TEST(DragContents, TextAloneCarriesNoURLList)
{
    QMimeData data;
    data.setText(QStringLiteral("hello"));

    const DragContents drag = DragContents::of(data);

    // Absent, not merely empty: with PNG data the table expects a missing list to be accepted by
    // the container and an empty one to be refused.
    EXPECT_FALSE(drag.urls);
    EXPECT_FALSE(DragClassification::goesToImageHandler(drag));
}
} // namespace
