#include "app/editor/MarkdownStyler.h"

#include "app/editor/BlockMarks.h"
#include "app/editor/TextLines.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace {
// The patterns are written for ICU's reading; QRegularExpression reads them with PCRE2. To keep their meaning:
// "(*ANY)" makes ".", "^" and "$" stop at every line terminator ICU knows (CR, LF, CRLF, VT, FF, NEL, LS, PS)
// rather than at LF alone, and "\s" is spelled out as ICU defines it, [\t\n\f\r\p{Z}], since PCRE2's own "\s"
// knows only ASCII white space.
#define WS "[\\t\\n\\f\\r\\p{Z}]"
#define WS_MEMBERS "\\t\\n\\f\\r\\p{Z}"
const QRegularExpression headingPattern(QStringLiteral("(*ANY)^(#{1,3})(" WS "+)(.*)$"),
                                        QRegularExpression::MultilineOption);
const QRegularExpression bulletPattern(QStringLiteral("(*ANY)^(" WS "*)([*+-])(" WS "+)(.*)$"),
                                       QRegularExpression::MultilineOption);
const QRegularExpression boldPattern(QStringLiteral("(*ANY)\\*\\*(.*?)\\*\\*"));
const QRegularExpression italicPattern(QStringLiteral("(*ANY)(?<!\\*)\\*(?!\\*)(.*?)(?<!\\*)\\*(?!\\*)"));
const QRegularExpression underlinePattern(QStringLiteral("(*ANY)\\+\\+(.+?)\\+\\+"));
const QRegularExpression linkPattern(QStringLiteral("\\[([^\\]]+)\\]\\(([^\\)]+)\\)"));
const QRegularExpression bareUrlPattern(QStringLiteral("(?:https?://|www\\.)[^" WS_MEMBERS "<>\\[\\]\"'`]+"),
                                        QRegularExpression::CaseInsensitiveOption);
const QRegularExpression inlineMathPattern(QStringLiteral("(?<!\\$)\\$(?!\\$)([^\\$\\n]+)(?<!\\$)\\$(?!\\$)"));
#undef WS
#undef WS_MEMBERS

constexpr qreal suggestionAlpha = 0.25;
constexpr qreal diffAlpha = 0.15;

using Patch = std::function<void(StyleAttributes &)>;

/// Collects attribute changes in the order the styling makes them, then resolves them into spans: where two
/// changes set the same attribute of a character, the later one wins.
class SpanBuilder
{
public:
    explicit SpanBuilder(TextRange window)
        : window(window)
    {
    }

    void add(TextRange range, Patch patch)
    {
        const qint64 start = std::max(range.location, window.location);
        const qint64 end = std::min(range.end(), window.end());
        if (start < end)
            layers.push_back({{start, end - start}, std::move(patch)});
    }

    QList<StyleSpan> spans(const StyleAttributes &base) const
    {
        std::vector<qint64> edges{window.location, window.end()};
        for (const Layer &layer : layers) {
            edges.push_back(layer.range.location);
            edges.push_back(layer.range.end());
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        std::vector<StyleAttributes> pieces(edges.size() - 1, base);
        for (const Layer &layer : layers) {
            auto at = std::lower_bound(edges.begin(), edges.end(), layer.range.location) - edges.begin();
            for (; edges[at] < layer.range.end(); ++at)
                layer.patch(pieces[at]);
        }
        QList<StyleSpan> result;
        result.reserve(qsizetype(pieces.size()));
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!result.isEmpty() && result.last().attributes == pieces[i])
                result.last().range.length += edges[i + 1] - edges[i];
            else
                result.append({{edges[i], edges[i + 1] - edges[i]}, std::move(pieces[i])});
        }
        return result;
    }

private:
    struct Layer
    {
        TextRange range;
        Patch patch;
    };
    TextRange window;
    std::vector<Layer> layers;
};

/// The text with every unpaired surrogate replaced by U+FFFD, which keeps every UTF-16 position. PCRE2 refuses
/// to search a subject that is not valid UTF-16, so one stray surrogate (a pasted fragment, a damaged file) would
/// otherwise leave the whole document unstyled; ICU reads it as a character of its own.
QString matchableText(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (c.isHighSurrogate() && i + 1 < result.size() && result[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

/// matchableText of a range of the text, judging the surrogates at its edges by their neighbours outside it.
QString matchableMid(const QString &text, TextRange range)
{
    const qint64 from = std::max<qint64>(0, range.location - 1);
    const qint64 to = std::min<qint64>(text.size(), range.end() + 1);
    return matchableText(text.mid(from, to - from)).mid(range.location - from, range.length);
}

/// The stretch of the text the patterns read to style the window: from the start of the window's first line
/// to the end of the line after the window. Outside it only a match that crosses the window's edges could
/// differ: before it a look-behind or "^" sees the line feed that precedes the stretch, and at its end every
/// pattern that can reach it has already run past the window (only links and runs of white space cross a
/// line feed).
TextRange readStretch(const QString &text, TextRange window)
{
    const qint64 start = window.location <= 0 ? 0 : text.lastIndexOf(u'\n', window.location - 1) + 1;
    const qint64 lineFeed = text.indexOf(u'\n', window.end());
    const qint64 end = lineFeed < 0 ? text.size() : lineFeed + 1;
    return {start, end - start};
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

/// One run of the styling over a window of the text.
class Styler
{
public:
    Styler(const QString &text, const StyleContext &context, TextRange window, const QList<BlockMark> &marks)
        : text(text)
        , context(context)
        , window(window)
        , marks(marks)
        , stretch(readStretch(text, window))
        , subject(matchableMid(text, stretch))
        , builder(window)
    {
    }

    StyledText run()
    {
        collectInlineMath();
        styleHeadings();
        styleBullets();
        styleBold();
        styleItalic();
        styleUnderline();
        const QList<TextRange> links = styleLinks();
        styleBareUrls(links);
        styleInlineMath();
        styleSuggestions();
        styleInlineDiffs();
        styleBlocks();
        return {builder.spans(baseAttributes()), inlineMath};
    }

private:
    StyleAttributes baseAttributes() const
    {
        StyleAttributes base;
        base.font.size = context.zoom;
        return base;
    }

    StyleFont bodyFont(bool bold = false, bool italic = false, qreal factor = 1.0) const
    {
        return {StyleFont::Family::system, FontSizeBasis::body, context.zoom * factor, bold, italic};
    }

    TextRange rangeOf(const QRegularExpressionMatch &match, int group = 0) const
    {
        return {stretch.location + match.capturedStart(group), match.capturedLength(group)};
    }

    /// The matches that start inside the window, in text order. The search reads the stretch, whose text has
    /// been made valid UTF-16, so the engine checks nothing else.
    template <typename Visit>
    void forEachMatch(const QRegularExpression &pattern, Visit visit) const
    {
        QRegularExpressionMatchIterator it = pattern.globalMatch(
            subject, window.location - stretch.location, QRegularExpression::NormalMatch,
            QRegularExpression::DontCheckSubjectStringMatchOption);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (rangeOf(match).location >= window.end())
                return;
            visit(match);
        }
    }

    bool onCaretLine(TextRange match) const { return TextLines::touchesSelection(text, match, context.selection); }

    void hide(TextRange range)
    {
        builder.add(range, [](StyleAttributes &a) {
            a.foreground = StyleColor::clear;
            a.font = {StyleFont::Family::system, FontSizeBasis::points, 1.0};
        });
    }

    void setForeground(TextRange range, StyleColor color)
    {
        builder.add(range, [color](StyleAttributes &a) { a.foreground = color; });
    }

    void setFont(TextRange range, StyleFont font)
    {
        builder.add(range, [font](StyleAttributes &a) { a.font = font; });
    }

    /// Hides the first and last `width` characters of a match off the caret's line.
    void hideMarkers(TextRange match, qint64 width)
    {
        if (onCaretLine(match))
            return;
        hide({match.location, width});
        hide({match.end() - width, width});
    }

    void collectInlineMath()
    {
        forEachMatch(inlineMathPattern, [this](const QRegularExpressionMatch &m) {
            const TextRange full = rangeOf(m);
            inlineMath.append({QStringLiteral("%1_%2").arg(full.location).arg(full.length), m.captured(1), full,
                               rangeOf(m, 1), onCaretLine(full)});
        });
    }

    void styleHeadings()
    {
        forEachMatch(headingPattern, [this](const QRegularExpressionMatch &m) {
            static constexpr qreal factors[] = {1.5, 1.3, 1.1};
            const TextRange hashes = rangeOf(m, 1);
            setFont(rangeOf(m), bodyFont(true, false, factors[hashes.length - 1]));
            if (onCaretLine(rangeOf(m)))
                setForeground(hashes, StyleColor::quaternaryLabel);
            else
                hide({hashes.location, hashes.length + m.capturedLength(2)});
        });
    }

    void styleBullets()
    {
        forEachMatch(bulletPattern, [this](const QRegularExpressionMatch &m) {
            builder.add(rangeOf(m), [](StyleAttributes &a) { a.paragraph = {4, 30, 10, std::nullopt}; });
            const StyleFont bold = bodyFont(true);
            builder.add(rangeOf(m, 2), [bold](StyleAttributes &a) {
                a.foreground = StyleColor::secondaryLabel;
                a.font = bold;
            });
        });
    }

    void styleBold()
    {
        forEachMatch(boldPattern, [this](const QRegularExpressionMatch &m) {
            setFont(rangeOf(m), bodyFont(true));
            hideMarkers(rangeOf(m), 2);
        });
    }

    void styleItalic()
    {
        forEachMatch(italicPattern, [this](const QRegularExpressionMatch &m) {
            setFont(rangeOf(m), bodyFont(false, true));
            hideMarkers(rangeOf(m), 1);
        });
    }

    void styleUnderline()
    {
        forEachMatch(underlinePattern, [this](const QRegularExpressionMatch &m) {
            builder.add(rangeOf(m, 1), [](StyleAttributes &a) { a.underline = true; });
            hideMarkers(rangeOf(m), 2);
        });
    }

    void setLinkKeys(TextRange match, const QString &url)
    {
        builder.add(match, [match, url](StyleAttributes &a) {
            a.linkURL = url;
            a.linkRange = match;
        });
    }

    void setBlueUnderline(TextRange range)
    {
        builder.add(range, [](StyleAttributes &a) {
            a.foreground = StyleColor::blue;
            a.underline = true;
            a.underlineColor = StyleColor::blue;
        });
    }

    QList<TextRange> styleLinks()
    {
        QList<TextRange> links;
        forEachMatch(linkPattern, [this, &links](const QRegularExpressionMatch &m) { links.append(rangeOf(m)); });
        forEachMatch(linkPattern, [this](const QRegularExpressionMatch &m) {
            const TextRange match = rangeOf(m), label = rangeOf(m, 1), target = rangeOf(m, 2);
            setLinkKeys(match, m.captured(2));
            if (onCaretLine(match)) {
                setForeground({match.location, 1}, StyleColor::quaternaryLabel);
                setForeground({label.end(), 2}, StyleColor::quaternaryLabel);
                setForeground({match.end() - 1, 1}, StyleColor::quaternaryLabel);
                setForeground(target, StyleColor::tertiaryLabel);
                return;
            }
            setBlueUnderline(label);
            const auto hideSyntax = [](StyleAttributes &a) {
                a.foreground = StyleColor::clear;
                a.kern = hiddenSyntaxKern;
            };
            builder.add({match.location, 1}, hideSyntax);
            builder.add({label.end(), match.end() - label.end()}, hideSyntax);
        });
        return links;
    }

    void styleBareUrls(const QList<TextRange> &links)
    {
        auto link = links.begin(); // both lists are in text order
        forEachMatch(bareUrlPattern, [&](const QRegularExpressionMatch &m) {
            const TextRange match = rangeOf(m);
            while (link != links.end() && link->end() <= match.location)
                ++link;
            // A link's target is itself a URL; styling it again as a bare one would give it the blue underline
            // and link keys that the link hides, and would make the link's target the URL plus ")".
            if (link != links.end() && link->contains(match.location))
                return;
            setLinkKeys(match, m.captured());
            if (!onCaretLine(match))
                setBlueUnderline(match);
        });
    }

    void styleInlineMath()
    {
        const StyleFont mono{StyleFont::Family::monospaced, FontSizeBasis::body, context.zoom};
        for (const InlineMath &math : std::as_const(inlineMath)) {
            // Off the caret's line the view lays the rendered formula over the source once it has the image.
            if (!math.onCaretLine)
                continue;
            setFont(math.fullRange, mono);
            setForeground(math.latexRange, StyleColor::teal);
            setForeground({math.fullRange.location, 1}, StyleColor::quaternaryLabel);
            setForeground({math.fullRange.end() - 1, 1}, StyleColor::quaternaryLabel);
        }
    }

    void styleSuggestions()
    {
        for (const SuggestionMark &suggestion : context.suggestions) {
            if (suggestion.originalText.isEmpty())
                continue;
            const QString id = uuidText(suggestion.id);
            const StyleColor color = suggestion.color;
            // An occurrence without a line feed lies within one line, and each line's occurrences do not depend
            // on the lines before it, so the search may start at the window. One with a line feed may cross the
            // window's edges and is searched in the whole text.
            const bool oneLine = !suggestion.originalText.contains(u'\n');
            const QString &searched = oneLine ? subject : wholeMatchableText();
            const qint64 origin = oneLine ? stretch.location : 0;
            qsizetype from = oneLine ? window.location - origin : 0;
            while (from < searched.size()) {
                const qsizetype hit = searched.indexOf(suggestion.originalText, from, Qt::CaseInsensitive);
                if (hit < 0 || (oneLine && origin + hit >= window.end()))
                    break;
                builder.add({origin + hit, suggestion.originalText.size()}, [id, color](StyleAttributes &a) {
                    a.background = Highlight{color, suggestionAlpha};
                    a.underline = true;
                    a.underlineColor = color;
                    a.suggestionId = id;
                });
                from = hit + suggestion.originalText.size();
            }
        }
    }

    void styleInlineDiffs()
    {
        for (const InlineDiff &diff : context.inlineDiffs) {
            const TextRange range = diff.originalRange;
            if (!diff.isValid || range.location < 0 || range.length < 1 || range.end() > text.size())
                continue;
            if (matchableMid(text, range) != diff.documentDiff.originalText)
                continue;
            const QString id = uuidText(diff.id);
            builder.add(range, [id](StyleAttributes &a) {
                a.background = Highlight{StyleColor::red, diffAlpha};
                a.strikethrough = true;
                a.strikethroughColor = StyleColor::red;
                a.diffId = id;
                a.diffType = QStringLiteral("deletion");
            });
        }
    }

    void styleBlocks()
    {
        const qint64 caret = context.selection.location;
        for (const BlockMark &mark : marks) {
            if (mark.range.end() <= window.location || mark.range.location >= window.end())
                continue;
            const QString block = matchableMid(text, mark.range);
            const std::optional<qreal> height = placeholderHeight({{0, block.size()}, mark.type}, block, context.tableHeights);
            if (!height)
                continue;
            if (mark.type == BlockType::equation && mark.range.location <= caret && caret <= mark.range.end()) {
                builder.add(mark.range, [](StyleAttributes &a) {
                    a.font = {StyleFont::Family::monospaced, FontSizeBasis::systemFontSize, 1.0};
                    a.foreground = StyleColor::secondaryLabel;
                });
                continue;
            }
            const qint64 lines = QStringView(text).mid(mark.range.location, mark.range.length).count(u'\n') + 1;
            const qreal lineHeight = lines < 2 ? *height : *height / lines;
            const BlockPlaceholder placeholder{mark.type, *height};
            builder.add(mark.range, [placeholder, lineHeight](StyleAttributes &a) {
                a.foreground = StyleColor::clear;
                a.font = {StyleFont::Family::system, FontSizeBasis::points, 0.01};
                a.paragraph = {0, 0, 0, lineHeight};
                a.placeholder = placeholder;
            });
        }
    }

    /// The whole text made valid UTF-16, for the rare search that may cross the stretch's edges.
    const QString &wholeMatchableText()
    {
        if (!whole)
            whole = matchableText(text);
        return *whole;
    }

    const QString &text;
    const StyleContext &context;
    TextRange window;
    const QList<BlockMark> &marks;
    /// The stretch the patterns read, and its text made valid UTF-16.
    TextRange stretch;
    QString subject;
    std::optional<QString> whole;
    SpanBuilder builder;
    QList<InlineMath> inlineMath;
};
} // namespace

SuggestionMark SuggestionMark::of(const Suggestion &suggestion)
{
    static constexpr std::array colors{StyleColor::red,    StyleColor::orange, StyleColor::blue,
                                       StyleColor::purple, StyleColor::green,  StyleColor::gray};
    return {suggestion.id, suggestion.originalText.value_or(QString()), colors.at(size_t(suggestion.type))};
}

StyledText MarkdownStyler::style(const QString &text, const StyleContext &context)
{
    return styleRange(text, context, {0, text.size()});
}

StyledText MarkdownStyler::styleRange(const QString &text, const StyleContext &context, TextRange range)
{
    return styleRange(text, context, range, blockMarks(text));
}

StyledText MarkdownStyler::styleRange(const QString &text, const StyleContext &context, TextRange range,
                                      const QList<BlockMark> &marks)
{
    if (range.length <= 0)
        return {};
    return Styler(text, context, range, marks).run();
}
