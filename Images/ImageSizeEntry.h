#pragma once

#include "Models/ImageAttachmentModel.h"

#include <QSizeF>
#include <QString>

#include <optional>

/// The size fields of the image settings: what submitting the text of the width or the height field writes,
/// and what both fields show afterwards.
namespace ImageSizeEntry {
/// The smallest width or height a field writes.
constexpr double minimumSide = 20;

enum class Field { width, height };

/// What one submission does.
struct Outcome
{
    /// The block size to write; none when nothing is written.
    std::optional<QSizeF> size;
    QString widthText;
    QString heightText;
};

/// The value as a whole number, cut toward zero ("120" for 120.9).
QString wholeNumberText(double value);
/// The number the whole text spells in decimal (sign, fraction and exponent allowed); none for an empty
/// text, surrounding spaces, any other character, and numbers too large to be finite.
std::optional<double> strictNumber(const QString &text);

/// Submitting the field's text for the model. A number above 0 becomes the side, raised to minimumSide; with the
/// ratio locked the other side follows the picture's original aspect ratio (1 when its height is not above 0)
/// and both fields show the new size, otherwise only that side is written and the other field keeps its text.
/// Anything else writes nothing and puts the model's current side back into the field. A side whose whole number
/// would not fit a 64-bit integer counts as no number.
Outcome submit(Field field, const QString &text, const ImageAttachmentModel &model, bool aspectRatioLocked,
               const QString &widthText, const QString &heightText);
} // namespace ImageSizeEntry
