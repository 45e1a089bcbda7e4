#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

/// Image bytes as they go to the backend's file storage, with the type they are labelled with.
struct StorableImage
{
    QByteArray data;
    QString mimeType;
};

namespace StorableImages {
/// The label of bytes this side re-encoded.
inline const QString pngMimeType = QStringLiteral("image/png");

/// The picture in the bytes, its orientation applied; a null image when nothing decodes them.
QImage decoded(const QByteArray &data);

/// Whether the storage keeps these bytes as they are: a PNG, JPEG, GIF or WebP image, told by the bytes'
/// leading signature as the storage tells them.
bool isStoredFormat(const QByteArray &data);

/// The bytes the storage can take for a picture. Bytes of a stored format go unchanged under the caller's
/// label. A picture in any other format the image reader decodes (TIFF, BMP, HEIC where a plugin reads it...)
/// is re-encoded as PNG, its orientation applied, and labelled "image/png", so that the label and the
/// registration describe the bytes sent. Bytes nothing decodes go unchanged: the storage refuses them.
/// Decoding is slow for large pictures; call it off the UI thread.
StorableImage prepare(const QByteArray &data, const QString &mimeType);
} // namespace StorableImages
