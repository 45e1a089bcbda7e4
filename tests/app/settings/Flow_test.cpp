/*
 * Checks how arrangeFlow places items of given sizes in rows, and that FlowLayout gives real
 * widgets the same places. The function runs over a table of cases, each with input sizes, an
 * optional width and the expected frames and total size, at a spacing of 8. The layout test sends
 * three fixed-size widgets through setGeometry and heightForWidth, so its numbers can be read
 * against the table's three-chip case at width 120.
 */
#include "app/settings/FlowLayout.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
struct FlowCase
{
    const char *name;
    QList<QSizeF> sizes;
    // No value means a row without limit: nothing wraps, and the expected width is infinite.
    std::optional<qreal> width;
    QList<QRectF> frames;
    QSizeF size;
};

class ArrangeFlowTest : public ::testing::TestWithParam<FlowCase>
{
};

const QSizeF chip(50, 20);
constexpr qreal infinite = std::numeric_limits<qreal>::infinity();
} // namespace

TEST_P(ArrangeFlowTest, ItemsFillRowsLeftToRight)
{
    const FlowCase &c = GetParam();
    const FlowArrangement arrangement = arrangeFlow(c.sizes, 8, c.width);
    EXPECT_EQ(arrangement.frames, c.frames);
    EXPECT_EQ(arrangement.size.height(), c.size.height());
    if (std::isinf(c.size.width()))
        EXPECT_TRUE(std::isinf(arrangement.size.width()));
    else
        EXPECT_EQ(arrangement.size.width(), c.size.width());
}

// With spacing 8, two chips end at 50 + 8 + 50 = 108 and a third would end at 166, so it wraps at
// width 120 and at 108 alike, to y = 20 + 8 = 28. The size carries the given width, not the used
// one, even when an item is wider.
INSTANTIATE_TEST_SUITE_P(
    Flow, ArrangeFlowTest,
    ::testing::Values(
        FlowCase{"edge_noItems", {}, 120.0, {}, QSizeF(120, 0)},
        FlowCase{"edge_oneItemWiderThanTheWidth", {QSizeF(300, 30)}, 120.0, {QRectF(0, 0, 300, 30)}, QSizeF(120, 30)},
        FlowCase{"nominal_thirdItemWraps",
                 {chip, chip, chip},
                 120.0,
                 {QRectF(0, 0, 50, 20), QRectF(58, 0, 50, 20), QRectF(0, 28, 50, 20)},
                 QSizeF(120, 48)},
        FlowCase{"edge_itemEndingExactlyAtTheEdgeStays",
                 {chip, chip, chip},
                 108.0,
                 {QRectF(0, 0, 50, 20), QRectF(58, 0, 50, 20), QRectF(0, 28, 50, 20)},
                 QSizeF(108, 48)},
        FlowCase{"edge_widthZeroGivesARowEach",
                 {chip, chip, chip},
                 0.0,
                 {QRectF(0, 0, 50, 20), QRectF(0, 28, 50, 20), QRectF(0, 56, 50, 20)},
                 QSizeF(0, 76)},
        FlowCase{"edge_openWidthKeepsOneRow",
                 {chip, chip, chip},
                 std::nullopt,
                 {QRectF(0, 0, 50, 20), QRectF(58, 0, 50, 20), QRectF(116, 0, 50, 20)},
                 QSizeF(infinite, 20)},
        FlowCase{"nominal_nextRowStartsBelowTheTallest",
                 {QSizeF(40, 10), QSizeF(40, 30), QSizeF(40, 15)},
                 100.0,
                 {QRectF(0, 0, 40, 10), QRectF(48, 0, 40, 30), QRectF(0, 38, 40, 15)},
                 QSizeF(100, 53)}),
    [](const ::testing::TestParamInfo<FlowCase> &info) { return std::string(info.param.name); });

TEST(FlowLayout, PlacesItsWidgetsAtTheArrangementOffsetByTheRectangle)
{
    QWidget host;
    auto *layout = new FlowLayout(8, &host);
    QList<QWidget *> chips;
    for (int index = 0; index < 3; ++index) {
        auto *widget = new QWidget;
        widget->setFixedSize(50, 20);
        layout->addWidget(widget);
        chips.append(widget);
    }
    host.show();
    // The rectangle's corner shifts every frame: the second chip's x is 10 + 58 = 68 and the
    // third's y is 5 + 28 = 33.
    layout->setGeometry(QRect(10, 5, 120, 100));

    EXPECT_EQ(chips[0]->geometry(), QRect(10, 5, 50, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(68, 5, 50, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(10, 33, 50, 20));
    EXPECT_EQ(layout->heightForWidth(120), 48);
    EXPECT_EQ(layout->heightForWidth(200), 20);
}
