/*
 * Turns the text of a width or height field into the block size to write and the texts both fields
 * show next. submit reads the text with strictNumber, works out both sides and tests them
 * together, and only then formats them with wholeNumberText. Nothing is stored here: the caller
 * passes the current texts in and applies the returned Outcome.
 */
#include "Images/ImageSizeEntry.h"

#include "Images/ImageResize.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
/// 2^63: the first value past the 64-bit integers.
constexpr double wholeNumberLimit = 9'223'372'036'854'775'808.0;

bool fitsWholeNumber(double value)
{
    // Keeps the cast to qint64 defined, since converting a double outside that type's range is
    // undefined behaviour.
    return std::isfinite(value) && std::abs(value) < wholeNumberLimit;
}
} // namespace

QString ImageSizeEntry::wholeNumberText(double value)
{
    if (!fitsWholeNumber(value))
        return QStringLiteral("0");
    return QString::number(qint64(value));
}

std::optional<double> ImageSizeEntry::strictNumber(const QString &text)
{
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?")));
    // Checked before the conversion, so "inf" and "nan" end here; "5." and ".5" pass, "." does
    // not.
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

ImageSizeEntry::Outcome ImageSizeEntry::submit(Field field, const QString &text, const ImageAttachmentModel &model,
                                               bool aspectRatioLocked, const QString &widthText,
                                               const QString &heightText)
{
    const bool isWidth = field == Field::width;
    const std::optional<double> number = strictNumber(text);
    std::optional<QSizeF> size;
    if (number && *number > 0) {
        // This is the namespace's own minimum of 20, not the 50 of ImageResize. With the ratio
        // locked at 2, a height of "10" becomes 20 and the width 40.
        const double side = std::max(*number, minimumSide);
        const double ratio = ImageResize::aspectRatio(model.originalSize);
        if (aspectRatioLocked)
            size = isWidth ? QSizeF(side, side / ratio) : QSizeF(side * ratio, side);
        else
            size = isWidth ? QSizeF(side, model.size.height()) : QSizeF(model.size.width(), side);
    }
    // The derived side can leave the range when the typed one does not: height 9e18 at ratio 2
    // gives width 1.8e19.
    if (!size || !fitsWholeNumber(size->width()) || !fitsWholeNumber(size->height())) {
        if (isWidth)
            return {std::nullopt, wholeNumberText(model.size.width()), heightText};
        return {std::nullopt, widthText, wholeNumberText(model.size.height())};
    }
    Outcome outcome{size, widthText, heightText};
    if (isWidth || aspectRatioLocked)
        outcome.widthText = wholeNumberText(size->width());
    if (!isWidth || aspectRatioLocked)
        outcome.heightText = wholeNumberText(size->height());
    return outcome;
}
