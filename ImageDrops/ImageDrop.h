#pragma once

#include <QByteArray>
#include <QSizeF>

#include <optional>

class QMimeData;

/// An image taken from a drop: its bytes as they came and its size.
struct DroppedImage
{
    QByteArray bytes;
    QSizeF size;
};

/// The image a drop hands on, by one rule for every editor: the first URL when it names a local image file whose
/// bytes decode, else the drag's TIFF data, else its PNG data, each only when it decodes. None otherwise.
std::optional<DroppedImage> handleImageDrop(const QMimeData &data);
