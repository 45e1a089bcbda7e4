#pragma once

#include "app/editor/StyleSpan.h"

#include <QColor>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>

/// What the text formats of the style spans are measured against: the fonts and the palette of the view.
struct FormatBasis
{
    QString systemFamily;
    QString monospacedFamily;
    /// The body text size at zoom 1, in points.
    qreal bodyPointSize = 13;
    /// The standard control font size, in points.
    qreal systemPointSize = 13;
    QPalette palette;

    /// The basis of a widget: its font and palette, and the platform's fixed-pitch family.
    static FormatBasis of(const QFont &font, const QPalette &palette);
};

/// Turns style spans into the character and paragraph formats of a QTextDocument.
namespace SpanFormats {
/// The user properties that carry the "folivo.*" attributes.
enum Property {
    linkURL = QTextFormat::UserProperty + 1, ///< "folivo.linkURL", a QString
    linkLocation,                            ///< "folivo.linkRange": where the whole link starts, an int
    linkLength,                              ///< "folivo.linkRange": the whole link's length, an int
    suggestionId,                            ///< "folivo.suggestionId", a QString
    diffId,                                  ///< "folivo.diffId", a QString
    diffType,                                ///< "folivo.diffType", a QString
    placeholderKind,                         ///< the BlockType of a block placeholder, an int
    placeholderHeight,                       ///< the height of a block placeholder in points, a qreal
};

/// The concrete colour of a colour role in the palette.
QColor color(StyleColor role, const QPalette &palette);
/// The character format of a span's attributes.
QTextCharFormat charFormat(const StyleAttributes &attributes, const FormatBasis &basis);
/// The paragraph format of a span's paragraph layout.
QTextBlockFormat blockFormat(const ParagraphLayout &layout);
} // namespace SpanFormats
