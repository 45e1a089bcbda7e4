/*
 * Pins down the geometry of resizing a picture by its corners, without widgets. One table checks
 * which corner handle lies under a point, and the other checks the frame that a drag of a handle
 * leads to. The drag cases share one starting frame, so a case differs only in handle, movement
 * and the picture's original size, whose ratio steers the result.
 */
#include "Images/ImageResize.h"

#include "support/TestSupport.h"

#include <ostream>

namespace {
struct HandleCase
{
    const char *name;
    QRectF rect;
    QPointF point;
    std::optional<ResizeHandle> handle;
    // GoogleTest calls this to describe a parameter, so a failure shows the case name instead of
    // raw bytes.
    friend void PrintTo(const HandleCase &c, std::ostream *out) { *out << c.name; }
};

class ImageHandleCases : public ::testing::TestWithParam<HandleCase>
{
};

TEST_P(ImageHandleCases, findTheHandleUnderThePoint)
{
    EXPECT_EQ(ImageResize::handleAt(GetParam().rect, GetParam().point), GetParam().handle);
}

// The corners lie at 16 and 216 across and at 16 and 116 down, as a QRectF's right edge is x plus
// width.
const QRectF picture(16, 16, 200, 100);

// A handle reaches 8 to each side of its corner, edge included: (8, 8) still hits the corner at
// (16, 16), 7.5 misses it. In the 6 by 6 picture the point lies within reach of all four corners
// and the top left wins; at the bottom of the narrow one, left wins over right.
INSTANTIATE_TEST_SUITE_P(
    , ImageHandleCases,
    ::testing::Values(HandleCase{"onTheTopLeftCorner", picture, QPointF(16, 16), ResizeHandle::topLeft},
                      HandleCase{"eightOutsideTheTopLeftCorner", picture, QPointF(8, 8), ResizeHandle::topLeft},
                      HandleCase{"justPastTheTopLeftSquare", picture, QPointF(7.5, 16), std::nullopt},
                      HandleCase{"insideNearTheTopRightCorner", picture, QPointF(210, 22), ResizeHandle::topRight},
                      HandleCase{"nearTheBottomLeftCorner", picture, QPointF(20, 112), ResizeHandle::bottomLeft},
                      HandleCase{"outsideTheBottomRightCorner", picture, QPointF(223, 123), ResizeHandle::bottomRight},
                      HandleCase{"theMiddleOfAnEdge", picture, QPointF(116, 16), std::nullopt},
                      HandleCase{"theCentre", picture, QPointF(116, 66), std::nullopt},
                      HandleCase{"overlappingSquaresOfATinyPictureGiveTheFirstInOrder", QRectF(0, 0, 6, 6),
                                 QPointF(3, 3), ResizeHandle::topLeft},
                      HandleCase{"overlappingBottomSquaresGiveTheLeftOne", QRectF(0, 0, 6, 100), QPointF(3, 98),
                                 ResizeHandle::bottomLeft}),
    [](const ::testing::TestParamInfo<HandleCase> &info) { return std::string(info.param.name); });

struct ResizeCase
{
    const char *name;
    ResizeHandle handle;
    QPointF delta;
    QSizeF originalSize;
    QRectF frame;
    friend void PrintTo(const ResizeCase &c, std::ostream *out) { *out << c.name; }
};

class ImageResizeCases : public ::testing::TestWithParam<ResizeCase>
{
};

// Every case starts from a 200 by 100 frame at (10, 20); a 400 by 200 picture has the ratio 2.
const QRectF start(10, 20, 200, 100);
const QSizeF wide(400, 200);

TEST_P(ImageResizeCases, keepTheRatioAndTheOppositeCorner)
{
    // The ratio has to come from the original size. The starting frame has ratio 2 as well, so
    // only the picture without height tells them apart: it gives 250 by 250 instead of 250 by 125.
    EXPECT_EQ(ImageResize::resizedFrame(GetParam().handle, start, GetParam().delta, GetParam().originalSize),
              GetParam().frame);
}

// One side leads, the other follows by the ratio, and the corner opposite the handle stays put.
// Moving the top left by (-40, -5) widens 200 to 240, the height becomes 120, and the fixed corner
// (210, 120) puts the origin at (-30, 0). In the tie, a leading width would give 210 by 105; the
// height gives 240 by 120. The minimum of 50 applies to each side by itself, so 30 by 15 becomes a
// square and the ratio is given up there.
INSTANTIATE_TEST_SUITE_P(
    , ImageResizeCases,
    ::testing::Values(
        ResizeCase{"bottomRightMostlyRightGrowsTheWidthByDxKeepingTheLeftEdge", ResizeHandle::bottomRight,
                   QPointF(40, 10), wide, QRectF(10, 20, 240, 120)},
        ResizeCase{"bottomRightMostlyDownIsLedByTheHeight", ResizeHandle::bottomRight, QPointF(10, 30), wide,
                   QRectF(10, 20, 260, 130)},
        ResizeCase{"aTieIsLedByTheHeight", ResizeHandle::bottomRight, QPointF(10, 20), wide, QRectF(10, 20, 240, 120)},
        ResizeCase{"topLeftUpAndLeftKeepsTheBottomRightCorner", ResizeHandle::topLeft, QPointF(-40, -5), wide,
                   QRectF(-30, 0, 240, 120)},
        ResizeCase{"topRightUpKeepsTheBottomLeftCorner", ResizeHandle::topRight, QPointF(5, -30), wide,
                   QRectF(10, -10, 260, 130)},
        ResizeCase{"bottomLeftLeftKeepsTheTopRightCorner", ResizeHandle::bottomLeft, QPointF(-40, 5), wide,
                   QRectF(-30, 20, 240, 120)},
        ResizeCase{"draggingInwardShrinks", ResizeHandle::topLeft, QPointF(100, 0), wide, QRectF(110, 70, 100, 50)},
        ResizeCase{"aWidthOf30BecomesTheMinimumOnEachSide", ResizeHandle::bottomRight, QPointF(-170, 0), wide,
                   QRectF(10, 20, 50, 50)},
        ResizeCase{"theMinimumOnTheLeftMovesTheOriginToKeepTheRightEdge", ResizeHandle::bottomLeft, QPointF(180, 0),
                   wide, QRectF(160, 20, 50, 50)},
        ResizeCase{"aPictureWithoutHeightResizesWithRatioOne", ResizeHandle::bottomRight, QPointF(50, 0),
                   QSizeF(400, 0), QRectF(10, 20, 250, 250)},
        ResizeCase{"thereIsNoMaximum", ResizeHandle::bottomRight, QPointF(0, 5000), wide, QRectF(10, 20, 10200, 5100)}),
    [](const ::testing::TestParamInfo<ResizeCase> &info) { return std::string(info.param.name); });

TEST(ImageResize, theRatioIsOneWithoutAPositiveHeight)
{
    EXPECT_EQ(ImageResize::aspectRatio(QSizeF(300, 150)), 2.0);
    // A zero height would divide by zero, and a negative one would give a negative ratio (300 / -5
    // = -60); both fall back to 1.
    EXPECT_EQ(ImageResize::aspectRatio(QSizeF(300, 0)), 1.0);
    EXPECT_EQ(ImageResize::aspectRatio(QSizeF(300, -5)), 1.0);
}
} // namespace
