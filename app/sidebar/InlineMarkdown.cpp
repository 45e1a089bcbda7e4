/*
 * Turns a message's inline markdown into styled runs and writes those runs as rich text. The
 * parser walks the text once from left to right, collecting plain characters, and hands each
 * marker to a helper that returns how many characters it consumed, or 0 when the marker is plain
 * text. Spans nest by parsing their inner text again with a changed copy of the style, and what
 * they find lands in one shared list of runs. Link targets are kept as written in the runs; the
 * scheme check that decides whether one becomes clickable happens when the HTML is made.
 */
#include "app/sidebar/InlineMarkdown.h"

#include <QStringView>

namespace {
struct Style
{
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    QString link;
};

// Holds no position of its own: each helper gets the text and an index and reports its progress
// through its return value, so nested calls cannot disturb the outer scan. Only the run list is
// shared.
class InlineParser
{
public:
    explicit InlineParser(QList<InlineRun> &runs) : m_runs(runs) {}

    void parse(QStringView text, const Style &style);

private:
    void append(const QString &text, const Style &style, bool code = false);
    qsizetype codeSpan(QStringView text, qsizetype at, const Style &style);
    qsizetype delimited(QStringView text, qsizetype at, const Style &style);
    qsizetype link(QStringView text, qsizetype at, const Style &style);
    qsizetype autolink(QStringView text, qsizetype at, const Style &style);

    // Refers to the caller's list, which must outlive the parser.
    QList<InlineRun> &m_runs;
};

bool isAsciiPunctuation(QChar c)
{
    return QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

// Both ends of the view count as space, so a marker run at the very end of the text cannot open a
// span.
bool isSpaceAt(QStringView text, qsizetype at)
{
    return at < 0 || at >= text.size() || text.at(at).isSpace();
}

// Positions outside the view are not word characters, so an underscore at the start of a nested
// span may open there.
bool isWordAt(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
}

qsizetype runLength(QStringView text, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < text.size() && text.at(end) == c)
        ++end;
    return end - at;
}

bool hasOpenableScheme(QStringView target)
{
    return target.startsWith(u"http://", Qt::CaseInsensitive) || target.startsWith(u"https://", Qt::CaseInsensitive)
           || target.startsWith(u"mailto:", Qt::CaseInsensitive);
}

// Empty text adds nothing, which lets callers flush freely. A run that differs from the last one
// only in its text is joined to it: the probe borrows the last run's text, so the comparison looks
// at style, code flag and link alone.
void InlineParser::append(const QString &text, const Style &style, bool code)
{
    if (text.isEmpty())
        return;
    InlineRun run{text, style.strong, style.emphasis, code, style.strikethrough, style.link};
    if (!m_runs.isEmpty()) {
        InlineRun &last = m_runs.last();
        InlineRun probe = run;
        probe.text = last.text;
        if (probe == last) {
            last.text += text;
            return;
        }
    }
    m_runs.append(run);
}

void InlineParser::parse(QStringView text, const Style &style)
{
    QString plain;
    const auto flush = [&] {
        append(plain, style);
        plain.clear();
    };
    qsizetype at = 0;
    while (at < text.size()) {
        const QChar c = text.at(at);
        // A backslash escapes only ASCII punctuation; before a letter it stays, so "C:\dir" keeps
        // its backslash.
        if (c == u'\\' && at + 1 < text.size() && isAsciiPunctuation(text.at(at + 1))) {
            plain += text.at(at + 1);
            at += 2;
            continue;
        }
        qsizetype consumed = 0;
        if (c == u'`' || c == u'*' || c == u'_' || c == u'~' || c == u'[' || c == u'<') {
            // The pending text must go out before a helper runs, because the helper appends its
            // own runs and order in the list is order in the text. If the marker then opens
            // nothing, append joins the pieces again: "a * b" ends as one run.
            flush();
            if (c == u'`')
                consumed = codeSpan(text, at, style);
            else if (c == u'[')
                consumed = link(text, at, style);
            else if (c == u'<')
                consumed = autolink(text, at, style);
            else
                consumed = delimited(text, at, style);
        }
        if (consumed > 0) {
            at += consumed;
            continue;
        }
        // A marker that opens nothing is text, with the rest of its run.
        const qsizetype run = (c == u'`' || c == u'*' || c == u'_' || c == u'~') ? runLength(text, at, c) : 1;
        // Taking the whole run keeps its tail from being tried as a shorter opener: in "``a`" the
        // second backtick does not open a span with the last one.
        plain += text.mid(at, run);
        at += run;
    }
    flush();
}

// A span closes only at a backtick run as long as its opener. In "``a`b``" the single backtick at
// 3 is passed over, the pair at 5 closes, the code is "a`b" and 7 characters are consumed. The
// content is appended as it stands, so markers and backslashes in it have no effect.
qsizetype InlineParser::codeSpan(QStringView text, qsizetype at, const Style &style)
{
    const qsizetype length = runLength(text, at, u'`');
    qsizetype search = at + length;
    while (search < text.size()) {
        const qsizetype next = text.indexOf(u'`', search);
        if (next < 0)
            return 0;
        const qsizetype closing = runLength(text, next, u'`');
        if (closing == length) {
            QString code = text.mid(at + length, next - at - length).toString();
            // One space is dropped at each end, so code can begin or end with a backtick: "`` `x`
            // ``" gives "`x`". Code made only of white space keeps it.
            if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
                code = code.mid(1, code.size() - 2);
            append(code, style, true);
            return next + closing - at;
        }
        search = next + closing;
    }
    return 0;
}

qsizetype InlineParser::delimited(QStringView text, qsizetype at, const Style &style)
{
    const QChar c = text.at(at);
    const qsizetype run = runLength(text, at, c);
    // One marker means emphasis, two or more strong; a tilde run counts only when it is exactly
    // two long.
    const qsizetype width = c == u'~' ? 2 : std::min<qsizetype>(run, 2);
    if (c == u'~' && run != 2)
        return 0;
    // An opener is followed by a non-space; an underscore does not open inside a word.
    if (isSpaceAt(text, at + run) || (c == u'_' && isWordAt(text, at - 1)))
        return 0;
    qsizetype search = at + run;
    while (search < text.size()) {
        const qsizetype next = text.indexOf(c, search);
        if (next < 0)
            return 0;
        const qsizetype closingRun = runLength(text, next, c);
        // A closer needs at least the opener's width and a non-space before it, and an underscore
        // must not run into a word. In "_a_b_" the middle underscore is followed by "b", so the
        // last one closes and the inner text is "a_b".
        const bool closes = closingRun >= width && !isSpaceAt(text, next - 1)
                            && !(c == u'_' && isWordAt(text, next + closingRun))
                            && (c != u'~' || closingRun == 2);
        if (closes) {
            Style inner = style;
            if (c == u'~')
                inner.strikethrough = true;
            else if (width == 2)
                inner.strong = true;
            else
                inner.emphasis = true;
            // Extra markers of the opening run stand inside the span, so "***x***" is strong around emphasis.
            const qsizetype innerStart = at + width;
            // For "***x***" the width is 2 and the closing run starts at 4, so the inner text runs
            // from 2 to 4 + 3 - 2 = 5, which is "*x*"; the nested parse makes that emphasis.
            const qsizetype innerEnd = next + closingRun - width;
            parse(text.mid(innerStart, innerEnd - innerStart), inner);
            return next + closingRun - at;
        }
        search = next + closingRun;
    }
    return 0;
}

qsizetype InlineParser::link(QStringView text, qsizetype at, const Style &style)
{
    qsizetype depth = 0;
    qsizetype close = -1;
    // Brackets are counted so that the label may hold balanced pairs: in "[a [b]](…)" the bracket
    // at 6 closes the label, not the one at 5. An escaped bracket is skipped with its backslash
    // and does not count.
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (text.at(i) == u'[')
            ++depth;
        else if (text.at(i) == u']' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close < 0 || close + 1 >= text.size() || text.at(close + 1) != u'(')
        return 0;
    const qsizetype end = text.indexOf(u')', close + 2);
    if (end < 0)
        return 0;
    const QStringView target = text.mid(close + 2, end - close - 2).trimmed();
    if (target.isEmpty() || target.contains(u' ') || target.contains(u'\n'))
        return 0;
    Style inner = style;
    inner.link = target.toString();
    // The label is parsed again with the link in its style, so emphasis and code inside it stay
    // part of the link.
    parse(text.mid(at + 1, close - at - 1), inner);
    return end + 1 - at;
}

qsizetype InlineParser::autolink(QStringView text, qsizetype at, const Style &style)
{
    const qsizetype end = text.indexOf(u'>', at + 1);
    if (end < 0)
        return 0;
    const QStringView target = text.mid(at + 1, end - at - 1);
    // Without one of the known schemes the angle bracket is plain text, so "a < b > c" is left
    // alone.
    if (!hasOpenableScheme(target) || target.contains(u' ') || target.contains(u'\n') || target.contains(u'<'))
        return 0;
    Style inner = style;
    inner.link = target.toString();
    // Appended directly, not parsed, so underscores or asterisks in the address do not become
    // emphasis.
    append(target.toString(), inner);
    return end + 1 - at;
}
} // namespace

namespace InlineMarkdown {
QList<InlineRun> parse(const QString &text)
{
    QList<InlineRun> runs;
    InlineParser(runs).parse(text, Style{});
    return runs;
}

QString html(const QList<InlineRun> &runs)
{
    // Rich text would otherwise fold repeated spaces and line breaks; the message is shown as
    // typed.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    for (const InlineRun &run : runs) {
        // Escaping comes before the tags are wrapped around the piece; the other way round the
        // tags themselves would be shown as text.
        QString piece = run.text.toHtmlEscaped();
        if (run.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (run.strikethrough)
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        const QUrl url(run.link);
        // A run whose target may not be opened still shows its text, only without an anchor. The
        // encoded address is escaped as well, so an "&" in a query is written as an entity and a
        // quote cannot end the attribute.
        if (!run.link.isEmpty() && isOpenable(url))
            piece = QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped()
                    + QStringLiteral("\">") + piece + QStringLiteral("</a>");
        html += piece;
    }
    return html + QStringLiteral("</span>");
}

// An empty URL is not valid and a relative one has no scheme, so both are refused.
bool isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")
               || scheme == QStringLiteral("mailto"));
}
} // namespace InlineMarkdown
