#include "ImageDrops/ImageDrop.h"

#include "ImageDrops/DragClassification.h"
#include "Images/ImagePointSize.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeData>

namespace {

/// The image the bytes make, with its size; none when they make no image.
std::optional<DroppedImage> decoded(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return DroppedImage{std::move(bytes), ImagePointSize::of(image)};
}

QByteArray fileBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::optional<DroppedImage> handleImageDrop(const QMimeData &data)
{
    const ImageDropSources sources = DragClassification::dropSources(DragContents::of(data));
    if (sources.file) {
        // A file that cannot be read or holds no image falls back to the drag's own image data.
        if (auto image = decoded(fileBytes(*sources.file)))
            return image;
    }
    switch (sources.pasteboardImage) {
    case ImageDropSources::PasteboardImage::none:
        return std::nullopt;
    case ImageDropSources::PasteboardImage::tiff:
        return decoded(data.data(QStringLiteral("image/tiff")));
    case ImageDropSources::PasteboardImage::png:
        return decoded(data.data(QStringLiteral("image/png")));
    }
    return std::nullopt;
}
