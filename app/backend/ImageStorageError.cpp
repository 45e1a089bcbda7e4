/*
 * Gives each kind of image storage failure its fixed English message, which the constructor passes
 * to the base error while keeping the kind for callers to test.
 */
#include "app/backend/ImageStorageError.h"

namespace {
QString textOf(ImageStorageError::Kind kind)
{
    switch (kind) {
    case ImageStorageError::Kind::uploadFailed:
        return QStringLiteral("Failed to upload image to storage");
    case ImageStorageError::Kind::downloadFailed:
        return QStringLiteral("Failed to download image from storage");
    case ImageStorageError::Kind::invalidResponse:
        return QStringLiteral("Invalid response from storage service");
    case ImageStorageError::Kind::invalidUrl:
        return QStringLiteral("Invalid image URL");
    case ImageStorageError::Kind::invalidImageData:
        return QStringLiteral("Invalid image data");
    case ImageStorageError::Kind::imageNotFound:
        return QStringLiteral("Image not found in storage");
    case ImageStorageError::Kind::notAuthenticated:
        return QStringLiteral("User is not authenticated");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind has no text.
    return {};
}
} // namespace

// The base is built before m_kind, so the text must come from the parameter.
ImageStorageError::ImageStorageError(Kind kind) : FolivoError(textOf(kind)), m_kind(kind)
{
}
