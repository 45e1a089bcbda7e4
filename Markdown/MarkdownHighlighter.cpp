#include "Markdown/MarkdownHighlighter.h"

#include <QRegularExpression>

namespace Markdown {

namespace {

// The patterns keep their ICU meaning under PCRE2, as the main editor's do: "(*ANY)" makes ".", "^" and "$" stop
// at every line terminator and "\s" is ICU's [\t\n\f\r\p{Z}] (which crosses lines, as it does there).
const QRegularExpression headingPattern(QStringLiteral("(*ANY)^(#{1,6})[\\t\\n\\f\\r\\p{Z}]+(.+)$"),
                                        QRegularExpression::MultilineOption);
const QRegularExpression boldPattern(QStringLiteral("(*ANY)\\*\\*(.+?)\\*\\*"));
const QRegularExpression italicPattern(QStringLiteral("(*ANY)(?<!\\*)\\*([^*]+)\\*(?!\\*)"));
const QRegularExpression codePattern(QStringLiteral("(*ANY)`([^`]+)`"));

/// The text with every unpaired surrogate replaced by U+FFFD, which keeps every position: PCRE2 refuses a subject
/// that is not valid UTF-16, where ICU reads a stray surrogate as a character of its own.
QString matchableText(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].isHighSurrogate() && i + 1 < result.size() && result[i + 1].isLowSurrogate())
            ++i;
        else if (result[i].isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

template <typename Span>
void addMatches(QList<HighlightSpan> &spans, const QRegularExpression &pattern, const QString &text, Span span)
{
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spans.append(span(match, TextRange{match.capturedStart(), match.capturedLength()}));
    }
}

} // namespace

QList<HighlightSpan> highlight(const QString &text, double size, bool enabled)
{
    if (!enabled)
        return {};
    using Font = HighlightSpan::Font;
    const QString subject = matchableText(text);
    QList<HighlightSpan> spans{{TextRange{0, text.size()}, Font::system, size, false}};
    addMatches(spans, headingPattern, subject, [size](const QRegularExpressionMatch &match, TextRange range) {
        const double level = double(match.capturedLength(1));
        return HighlightSpan{range, Font::boldSystem, size + 2 * (7 - level), false};
    });
    addMatches(spans, boldPattern, subject, [size](const QRegularExpressionMatch &, TextRange range) {
        return HighlightSpan{range, Font::boldSystem, size, false};
    });
    addMatches(spans, italicPattern, subject, [size](const QRegularExpressionMatch &, TextRange range) {
        return HighlightSpan{range, Font::italicSystem, size, false};
    });
    addMatches(spans, codePattern, subject, [size](const QRegularExpressionMatch &, TextRange range) {
        return HighlightSpan{range, Font::monospaced, size, true};
    });
    return spans;
}

} // namespace Markdown
