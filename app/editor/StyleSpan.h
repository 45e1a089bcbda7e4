#pragma once

#include "Models/BlockRange.h"
#include "Models/TextRange.h"

#include <QList>
#include <QString>

#include <optional>

/// A colour by its role in the platform's palette; the view picks the concrete colour for the appearance.
enum class StyleColor { label, secondaryLabel, tertiaryLabel, quaternaryLabel, clear, blue, teal, red, orange, purple,
                        green, gray };

/// What a font size is measured against.
enum class FontSizeBasis {
    body,           ///< times the platform's preferred body text size (zoom and heading factors included)
    points,         ///< absolute points
    systemFontSize, ///< times the platform's standard control font size, not scaled by the zoom level
};

/// A font by role: family, weight, traits and a size with its basis.
struct StyleFont
{
    enum class Family { system, monospaced };

    Family family = Family::system;
    FontSizeBasis basis = FontSizeBasis::body;
    qreal size = 1.0;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const StyleFont &, const StyleFont &) = default;
};

/// Paragraph layout: spacing and indents in points; a fixed line height pins every line to that height.
struct ParagraphLayout
{
    qreal lineSpacing = 4;
    qreal headIndent = 0;
    qreal firstLineHeadIndent = 0;
    std::optional<qreal> fixedLineHeight;

    friend bool operator==(const ParagraphLayout &, const ParagraphLayout &) = default;
};

/// A translucent background of a colour role.
struct Highlight
{
    StyleColor color = StyleColor::clear;
    qreal alpha = 1.0;

    friend bool operator==(const Highlight &, const Highlight &) = default;
};

/// The space a hosted block view will cover: its kind, shown until the view exists, and its height in points.
struct BlockPlaceholder
{
    BlockType kind = BlockType::table;
    qreal height = 0;

    friend bool operator==(const BlockPlaceholder &, const BlockPlaceholder &) = default;
};

/// Every attribute a character of the editor's text carries; the defaults are the body text's.
struct StyleAttributes
{
    StyleFont font;
    StyleColor foreground = StyleColor::label;
    ParagraphLayout paragraph;
    std::optional<Highlight> background;
    bool underline = false;
    /// Underline colour; none draws it in the foreground colour.
    std::optional<StyleColor> underlineColor;
    bool strikethrough = false;
    std::optional<StyleColor> strikethroughColor;
    /// Extra advance after each character, in points.
    std::optional<qreal> kern;
    /// "folivo.linkURL": a markdown link's target or a bare URL's text.
    QString linkURL;
    /// "folivo.linkRange": the whole link match.
    std::optional<TextRange> linkRange;
    /// "folivo.suggestionId": the upper-case UUID text of the suggestion marked here.
    QString suggestionId;
    /// "folivo.diffId": the upper-case UUID text of the inline diff struck through here.
    QString diffId;
    /// "folivo.diffType": "deletion" on a pending inline diff.
    QString diffType;
    std::optional<BlockPlaceholder> placeholder;

    friend bool operator==(const StyleAttributes &, const StyleAttributes &) = default;
};

/// The kern that hides a link's syntax: the characters give up their whole width. A view draws them collapsed
/// rather than pulled back by this much, which would lay them over the text before them.
inline constexpr qreal hiddenSyntaxKern = -100;

/// A run of characters, in UTF-16 units, that carry the same attributes.
struct StyleSpan
{
    TextRange range;
    StyleAttributes attributes;

    friend bool operator==(const StyleSpan &, const StyleSpan &) = default;
};

/// One inline formula between single "$" signs; its key (location "_" length) names the view that shows it.
struct InlineMath
{
    QString key;
    QString latex;
    TextRange fullRange;
    TextRange latexRange;
    /// On the caret's line the source is shown instead of the rendered formula.
    bool onCaretLine = false;

    friend bool operator==(const InlineMath &, const InlineMath &) = default;
};

/// The styling of a stretch of text: spans sorted, adjacent and covering it exactly, and its inline formulas.
struct StyledText
{
    QList<StyleSpan> spans;
    QList<InlineMath> inlineMath;

    friend bool operator==(const StyledText &, const StyledText &) = default;
};
