/*
 * Checks the leading bytes first and decodes only what fails that check, so a stored format is
 * never re-encoded; a failed decode or encode falls back to the input bytes and label.
 */
#include "app/backend/StorableImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {
/// The picture as PNG bytes; empty when encoding fails.
QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}
} // namespace

QImage StorableImages::decoded(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Off by default in QImageReader; without it a photo turned only by its orientation tag would
    // come out unrotated.
    reader.setAutoTransform(true);
    return reader.read();
}

bool StorableImages::isStoredFormat(const QByteArray &data)
{
    // A RIFF file holds its length in bytes 4 to 7, so the WEBP tag is at offset 8 and needs 12
    // bytes.
    return data.startsWith("\x89PNG\r\n\x1a\n") || data.startsWith("\xFF\xD8\xFF") || data.startsWith("GIF87a")
           || data.startsWith("GIF89a") || (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP");
}

StorableImage StorableImages::prepare(const QByteArray &data, const QString &mimeType)
{
    if (isStoredFormat(data))
        return {data, mimeType};
    const QImage image = decoded(data);
    const QByteArray png = image.isNull() ? QByteArray() : pngBytes(image);
    if (png.isEmpty())
        return {data, mimeType};
    return {png, pngMimeType};
}
