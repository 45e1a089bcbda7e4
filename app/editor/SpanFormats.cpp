#include "app/editor/SpanFormats.h"

#include <QFontDatabase>

namespace {
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

qreal pointSize(const StyleFont &font, const FormatBasis &basis)
{
    switch (font.basis) {
    case FontSizeBasis::body:
        return basis.bodyPointSize * font.size;
    case FontSizeBasis::points:
        return font.size;
    case FontSizeBasis::systemFontSize:
        return basis.systemPointSize * font.size;
    }
    return basis.bodyPointSize;
}

/// The size of characters drawn without width; Qt takes no size of 0.
constexpr qreal hiddenPointSize = 0.01;

void setFont(QTextCharFormat &format, const StyleFont &font, const FormatBasis &basis)
{
    const bool monospaced = font.family == StyleFont::Family::monospaced;
    format.setFontFamilies({monospaced ? basis.monospacedFamily : basis.systemFamily});
    format.setFontFixedPitch(monospaced);
    format.setFontPointSize(pointSize(font, basis));
    format.setFontWeight(font.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(font.italic);
}

void setLinesAndSpacing(QTextCharFormat &format, const StyleAttributes &attributes, const QPalette &palette)
{
    format.setFontUnderline(attributes.underline);
    if (attributes.underlineColor)
        format.setUnderlineColor(SpanFormats::color(*attributes.underlineColor, palette));
    format.setFontStrikeOut(attributes.strikethrough);
    if (attributes.kern == hiddenSyntaxKern) {
        // Qt moves each following character back by a negative spacing, past the start of the line when the
        // spacing is larger than the glyph: the hidden characters are drawn as good as without width instead.
        format.setFontPointSize(hiddenPointSize);
        // No font takes that size: without merging, Qt does not look through every fallback font for each
        // character before it draws them without width (seconds where many CJK fonts are installed).
        format.setFontStyleStrategy(QFont::NoFontMerging);
    } else if (attributes.kern) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(*attributes.kern);
    }
}

void setProperties(QTextCharFormat &format, const StyleAttributes &attributes)
{
    const auto setText = [&](SpanFormats::Property property, const QString &value) {
        if (!value.isEmpty())
            format.setProperty(property, value);
    };
    setText(SpanFormats::linkURL, attributes.linkURL);
    setText(SpanFormats::suggestionId, attributes.suggestionId);
    setText(SpanFormats::diffId, attributes.diffId);
    setText(SpanFormats::diffType, attributes.diffType);
    // Plain ints: the document tells formats apart by a hash that sees only the size of a list.
    if (attributes.linkRange) {
        format.setProperty(SpanFormats::linkLocation, int(attributes.linkRange->location));
        format.setProperty(SpanFormats::linkLength, int(attributes.linkRange->length));
    }
    if (attributes.placeholder) {
        format.setProperty(SpanFormats::placeholderKind, int(attributes.placeholder->kind));
        format.setProperty(SpanFormats::placeholderHeight, attributes.placeholder->height);
    }
}
} // namespace

FormatBasis FormatBasis::of(const QFont &font, const QPalette &palette)
{
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 13;
    return {font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), size, size, palette};
}

QColor SpanFormats::color(StyleColor role, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    switch (role) {
    case StyleColor::label:
        return text;
    case StyleColor::secondaryLabel:
        return withAlpha(text, 0.55);
    case StyleColor::tertiaryLabel:
        return withAlpha(text, 0.26);
    case StyleColor::quaternaryLabel:
        return withAlpha(text, 0.1);
    case StyleColor::clear:
        return Qt::transparent;
    case StyleColor::blue:
        return palette.color(QPalette::Link);
    case StyleColor::teal:
        return QColor(48, 176, 199);
    case StyleColor::red:
        return QColor(255, 59, 48);
    case StyleColor::orange:
        return QColor(255, 149, 0);
    case StyleColor::purple:
        return QColor(175, 82, 222);
    case StyleColor::green:
        return QColor(52, 199, 89);
    case StyleColor::gray:
        return QColor(142, 142, 147);
    }
    return text;
}

QTextCharFormat SpanFormats::charFormat(const StyleAttributes &attributes, const FormatBasis &basis)
{
    QTextCharFormat format;
    setFont(format, attributes.font, basis);
    format.setForeground(color(attributes.foreground, basis.palette));
    if (attributes.background)
        format.setBackground(withAlpha(color(attributes.background->color, basis.palette),
                                       attributes.background->alpha));
    setLinesAndSpacing(format, attributes, basis.palette);
    setProperties(format, attributes);
    return format;
}

QTextBlockFormat SpanFormats::blockFormat(const ParagraphLayout &layout)
{
    QTextBlockFormat format;
    format.setLeftMargin(layout.headIndent);
    format.setTextIndent(layout.firstLineHeadIndent - layout.headIndent);
    if (layout.fixedLineHeight)
        format.setLineHeight(*layout.fixedLineHeight, QTextBlockFormat::FixedHeight);
    else
        format.setLineHeight(layout.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}
