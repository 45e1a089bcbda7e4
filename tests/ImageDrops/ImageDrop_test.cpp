/*
 * Runs handleImageDrop on real files and drag data and checks which source supplied the picture:
 * the first URL's file, else TIFF data, else PNG data. Each row writes its files to a temporary
 * folder, fills a QMimeData and compares the result's bytes and size. The three sources have sizes
 * of their own, 30 by 20, 5 by 6 and 7 by 8, so a wrong choice cannot pass for the right one.
 */
#include "ImageDrops/ImageDrop.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Needs a Qt image plugin that can write the format; TIFF comes from the Qt Image Formats module.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    image.setDotsPerMeterX(2835); // 72 dpi, so a point is a pixel
    image.setDotsPerMeterY(2835);
    QByteArray bytes;
    // QBuffer writes straight into bytes, so they are complete when save() returns, without
    // closing the buffer first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

enum class Expect { none, file, tiff, png };

struct DropCase
{
    const char *name;
    QStringList files;   // names in a temporary folder, in drag order; "remote:" names an http URL
    QByteArray fileBody; // what every file holds
    bool withTiff;
    bool withPng;
    Expect expect;
};

void PrintTo(const DropCase &row, std::ostream *out)
{
    *out << row.name;
}

const QByteArray filePng = encoded(30, 20, "PNG");
const QByteArray dragTiff = encoded(5, 6, "TIFF");
const QByteArray dragPng = encoded(7, 8, "PNG");

class ImageDropRule : public ::testing::TestWithParam<DropCase>
{
};

TEST_P(ImageDropRule, TakesTheFirstDecodableSource)
{
    const DropCase &row = GetParam();
    QTemporaryDir folder;
    QList<QUrl> urls;
    for (const QString &name : row.files) {
        if (name.startsWith(QStringLiteral("remote:"))) {
            // The prefix is seven characters long, so "remote:a.png" leaves a.png as the path. No
            // file is created for such a name.
            urls.append(QUrl(QStringLiteral("http://127.0.0.1/") + name.mid(7)));
            continue;
        }
        // The file object ends with each pass of the loop, which closes and flushes the file
        // before handleImageDrop reads it.
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.fileBody);
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    QMimeData data;
    // A row without files leaves the URL list out altogether instead of storing an empty one.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (row.withTiff)
        data.setData(QStringLiteral("image/tiff"), dragTiff);
    if (row.withPng)
        data.setData(QStringLiteral("image/png"), dragPng);

    const auto image = handleImageDrop(data);
    switch (row.expect) {
    case Expect::none:
        EXPECT_FALSE(image);
        return;
    case Expect::file:
        ASSERT_TRUE(image);
        // The source's own bytes have to come through unchanged; a picture encoded afresh would
        // fail here.
        EXPECT_EQ(image->bytes, row.fileBody);
        EXPECT_EQ(image->size, QSizeF(30, 20));
        return;
    case Expect::tiff:
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bytes, dragTiff);
        EXPECT_EQ(image->size, QSizeF(5, 6));
        return;
    case Expect::png:
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bytes, dragPng);
        EXPECT_EQ(image->size, QSizeF(7, 8));
        return;
    }
}

// The files in the "notes.txt" and "scan.tif" rows hold decodable pictures, so it is the extension
// that rules them out, not a failed decoding. Tests are named by index because the row names
// contain spaces and punctuation, which GoogleTest does not allow in test names; PrintTo still
// shows the row name on a failure.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ImageDropRule,
    ::testing::Values(DropCase{"image file", {"a.png"}, filePng, true, true, Expect::file},
                      DropCase{"upper-case extension", {"a.PNG"}, filePng, false, false, Expect::file},
                      DropCase{"file bytes that do not decode fall back to TIFF", {"a.png"}, "not an image", true,
                               true, Expect::tiff},
                      DropCase{"then to PNG", {"a.jpg"}, "not an image", false, true, Expect::png},
                      DropCase{"a text file's bytes are never an image", {"notes.txt"}, filePng, false, false,
                               Expect::none},
                      DropCase{"a text file with PNG data", {"notes.txt"}, filePng, false, true, Expect::png},
                      DropCase{"only the first URL counts", {"notes.txt", "b.png"}, filePng, false, false,
                               Expect::none},
                      DropCase{"tif is no image extension", {"scan.tif"}, encoded(30, 20, "TIFF"), false, false,
                               Expect::none},
                      DropCase{"a remote URL is not read", {"remote:a.png"}, {}, false, true, Expect::png},
                      DropCase{"no data", {}, {}, false, false, Expect::none}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(ImageDropRule, UndecodableDragDataGivesNothing)
{
    QMimeData data;
    data.setData(QStringLiteral("image/png"), "garbage");
    EXPECT_FALSE(handleImageDrop(data));
}

} // namespace
