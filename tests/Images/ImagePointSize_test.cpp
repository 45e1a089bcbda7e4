/*
 * Checks that a picture's size in points is its pixel size times 72 over its dots per inch. Each
 * case is encoded into memory and decoded again first, so the resolution under test is the one the
 * file format carried. A picture given no resolution is expected to keep its pixel size.
 */
#include "Images/ImagePointSize.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {
/// A picture of the pixel size written as a file of the format with the resolution (dots per inch; none: the
/// file says nothing), and read back as a drop reads it.
QImage throughFile(QSize pixels, const char *format, std::optional<int> dotsPerInch)
{
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    if (dotsPerInch) {
        // QImage holds whole dots per metre, so 144 dpi becomes 144 / 0.0254 = 5669.3, rounded to
        // 5669.
        picture.setDotsPerMeterX(qRound(*dotsPerInch / 0.0254));
        picture.setDotsPerMeterY(qRound(*dotsPerInch / 0.0254));
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, format);
    // A second buffer starts reading at the first byte, while the first one stands behind what it
    // wrote.
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return QImageReader(&in).read();
}

struct PointSizeCase
{
    const char *name;
    QSize pixels;
    const char *format;
    std::optional<int> dotsPerInch;
    QSizeF points;
};

class PictureSizeInPoints : public ::testing::TestWithParam<PointSizeCase>
{
};
} // namespace

TEST_P(PictureSizeInPoints, FollowTheResolutionTheFileCarries)
{
    const PointSizeCase &c = GetParam();
    const QSizeF points = ImagePointSize::of(throughFile(c.pixels, c.format, c.dotsPerInch));

    // The rounded resolution makes the result slightly uneven: 400 pixels at 5669 dots per metre
    // give about 200.01 points, not 200.
    EXPECT_NEAR(points.width(), c.points.width(), 0.5);
    EXPECT_NEAR(points.height(), c.points.height(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    , PictureSizeInPoints,
    ::testing::Values(PointSizeCase{"png144dpiIsHalfItsPixels", {400, 300}, "PNG", 144, {200, 150}},
                      PointSizeCase{"png72dpiIsItsPixels", {400, 300}, "PNG", 72, {400, 300}},
                      PointSizeCase{"png300dpi", {600, 300}, "PNG", 300, {144, 72}},
                      PointSizeCase{"pngWithoutAResolutionIsItsPixels", {400, 300}, "PNG", std::nullopt, {400, 300}},
                      PointSizeCase{"jpeg144dpi", {400, 300}, "JPEG", 144, {200, 150}}),
    [](const auto &info) { return std::string(info.param.name); });
