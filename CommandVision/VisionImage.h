#pragma once

#include <QImage>
#include <QString>

#include <optional>

/// Pictures as a vision model takes them: at most 1024 pixels on the longer side, JPEG, base64.
namespace VisionImage {
inline constexpr int maxImageSize = 1024;
/// JPEG quality of the pictures sent with a request.
inline constexpr int jpegQuality = 70;

/// Scaled down (smoothly) when a side is longer than maxImageSize, the sides truncated; else unchanged.
QImage resizeIfNeeded(const QImage &image);
/// The resized picture as JPEG of that quality (0 to 100), base64 without line breaks; none when it cannot be encoded.
std::optional<QString> encodeJPEGBase64(const QImage &image, int quality);
/// encodeJPEGBase64 at jpegQuality.
std::optional<QString> encodeForVision(const QImage &image);
} // namespace VisionImage
