/*
 * Shrinks a picture when needed, then writes it as JPEG into memory and returns it as base64 text.
 */
#include "CommandVision/VisionImage.h"

#include <QBuffer>

QImage VisionImage::resizeIfNeeded(const QImage &image)
{
    const int longer = std::max(image.width(), image.height());
    if (longer <= maxImageSize)
        return image;
    // One factor serves both sides: 2048 by 1001 gives 0.5 and becomes 1024 by 500.
    const double scale = double(maxImageSize) / longer;
    const QImage scaled = image.scaled(int(scale * image.width()), int(scale * image.height()), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    // A very thin picture can truncate to a zero side, which scales to a null image; the original
    // is used then.
    return scaled.isNull() ? image : scaled;
}

std::optional<QString> VisionImage::encodeJPEGBase64(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!resizeIfNeeded(image).save(&buffer, "JPEG", quality))
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> VisionImage::encodeForVision(const QImage &image)
{
    return encodeJPEGBase64(image, jpegQuality);
}
