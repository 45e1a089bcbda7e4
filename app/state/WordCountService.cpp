#include "app/state/WordCountService.h"

#include "Models/PDFPageSize.h"
#include "platform/Graphemes.h"
#include "platform/UnitSet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr double pointsPerInch = 72;
/// The word count's A4, rounded to 595.28 points across (the PDF export uses 595.276).
constexpr QSizeF a4Size(595.28, 841.89);

/// The first place of the unit at or after from, or -1. QStringView::indexOf reaches the same vector search through
/// a general string search whose cost per call is most of a search in densely marked text, where most searches
/// stop after a few characters.
qsizetype indexOfUnit(QStringView text, char16_t unit, qsizetype from = 0)
{
    if (from >= text.size())
        return -1;
    const char16_t *found = QtPrivate::qustrchr(text.sliced(from), unit);
    const auto *begin = reinterpret_cast<const char16_t *>(text.utf16());
    return found == begin + text.size() ? -1 : found - begin;
}

/// The text with some stretches replaced, built in one string: nothing is copied until a first stretch is
/// replaced, and nothing is allocated per stretch. The text is written straight into a buffer of the source's
/// length, which a rewrite only outgrows when it puts in more than it takes out.
class Rewrite
{
public:
    explicit Rewrite(QStringView source) : m_source(source) {}

    /// Replaces the characters from start up to end by the given ones, and returns the rewrite for more to be
    /// appended in their place; stretches come in the text's order.
    Rewrite &replace(qsizetype start, qsizetype end, QStringView with = {})
    {
        if (!m_changed) {
            m_result = QString(m_source.size(), Qt::Uninitialized);
            m_out = reinterpret_cast<char16_t *>(m_result.data());
            m_changed = true;
        }
        append(m_source.sliced(m_copied, start - m_copied));
        append(with);
        m_copied = end;
        return *this;
    }

    /// Appends the characters after what was written so far.
    void append(QStringView piece)
    {
        if (m_written + piece.size() > m_result.size()) {
            m_result.resize(std::max(m_result.size() * 2, m_written + piece.size()));
            m_out = reinterpret_cast<char16_t *>(m_result.data());
        }
        std::copy_n(reinterpret_cast<const char16_t *>(piece.utf16()), piece.size(), m_out + m_written);
        m_written += piece.size();
    }

    /// Puts the rewritten text in place of the source's string, if anything was replaced.
    void finish(QString &text)
    {
        if (!m_changed)
            return;
        append(m_source.sliced(m_copied));
        m_result.truncate(m_written);
        text = std::move(m_result);
    }

private:
    QStringView m_source;
    QString m_result;
    char16_t *m_out = nullptr;
    qsizetype m_written = 0;
    qsizetype m_copied = 0;
    bool m_changed = false;
};

/// The first place of a character at or after a position, remembered so that asking again from a later
/// position before it searches nothing. Positions are asked in increasing order.
class NextOf
{
public:
    NextOf(QStringView text, char16_t c) : m_text(text), m_char(c) {}

    qsizetype from(qsizetype position)
    {
        if (position < m_asked || (m_found != -1 && m_found < position)) {
            m_asked = position;
            m_found = indexOfUnit(m_text, m_char, position);
        }
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_char;
    qsizetype m_asked = std::numeric_limits<qsizetype>::max();
    qsizetype m_found = -1;
};

constexpr QStringView fence = u"```";

bool standsAt(QStringView text, qsizetype at, QStringView needle)
{
    if (text.size() - at < needle.size())
        return false;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (text[at + i] != needle[i])
            return false;
    }
    return true;
}

/// The first place at or after from where the needle stands, its first two characters looked for side by side
/// eight places at a time, so that a text dense with single marks ("*", "`") costs no stop for each of them. -1
/// when none was found, with from moved to the last places, which are left to be compared one by one.
qsizetype findPair(QStringView text, QStringView needle, qsizetype &from)
{
#if defined(__SSE2__)
    constexpr qsizetype lanes = 8;
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const __m128i first = _mm_set1_epi16(short(needle[0].unicode()));
    const __m128i second = _mm_set1_epi16(short(needle[1].unicode()));
    const auto load = [&](qsizetype at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at)); };
    for (; from + lanes + 1 <= text.size(); from += lanes) {
        // Two bits a place, both set where the pair stands.
        auto places = quint32(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(load(from), first), _mm_cmpeq_epi16(load(from + 1), second))));
        for (; places != 0; places &= places - 1, places &= places - 1) {
            const qsizetype at = from + std::countr_zero(places) / 2;
            if (standsAt(text, at, needle))
                return at;
        }
    }
#else
    Q_UNUSED(text);
    Q_UNUSED(needle);
    Q_UNUSED(from);
#endif
    return -1;
}

/// The first place of the needle at or after from: where it has two characters or more, the places of its first
/// two side by side are compared many at a time; else its character is found by the library many characters at a
/// time.
qsizetype find(QStringView text, QStringView needle, qsizetype from = 0)
{
    if (needle.size() >= 2) {
        if (const qsizetype found = findPair(text, needle, from); found != -1)
            return found;
    }
    const char16_t first = needle.front().unicode();
    for (qsizetype at = indexOfUnit(text, first, from); at != -1; at = indexOfUnit(text, first, at + 1)) {
        if (standsAt(text, at, needle))
            return at;
    }
    return -1;
}

/// Removes code blocks: three backticks not followed by "chart" or "image", up to the next backtick, which
/// must begin three backticks.
void removeCodeBlocks(QString &text)
{
    const QStringView view(text);
    Rewrite rewrite(view);
    NextOf backtick(view, u'`');
    for (qsizetype at = find(view, fence); at != -1;) {
        const QStringView after = view.sliced(at + fence.size());
        const qsizetype close = backtick.from(at + fence.size());
        if (after.startsWith(u"chart") || after.startsWith(u"image") || close == -1 || !standsAt(view, close, fence)) {
            at = find(view, fence, at + 1);
            continue;
        }
        rewrite.replace(at, close + fence.size());
        at = find(view, fence, close + fence.size());
    }
    rewrite.finish(text);
}

/// Removes the blocks opened by three backticks and the tag, each up to the next three backticks.
void removeTaggedBlocks(QString &text, QStringView tag)
{
    QString opening = fence.toString();
    opening += tag;
    const QStringView view(text);
    Rewrite rewrite(view);
    for (qsizetype at = find(view, opening); at != -1;) {
        const qsizetype close = find(view, fence, at + opening.size());
        if (close == -1)
            break;
        rewrite.replace(at, close + fence.size());
        at = find(view, opening, close + fence.size());
    }
    rewrite.finish(text);
}

/// Replaces "[text](target)" by the text, or "![text](target)" by nothing when image is true. The text may be
/// empty only in an image; the target never is.
void replaceLinks(QString &text, bool image)
{
    const QStringView opening = image ? QStringView(u"![") : QStringView(u"[");
    const qsizetype shortestText = image ? 0 : 1;
    const QStringView view(text);
    Rewrite rewrite(view);
    NextOf closeBracket(view, u']');
    NextOf closeParenthesis(view, u')');
    for (qsizetype at = find(view, opening); at != -1;) {
        const qsizetype textStart = at + opening.size();
        const qsizetype textEnd = closeBracket.from(textStart);
        if (textEnd == -1)
            break;
        const bool targetOpens = textEnd + 1 < view.size() && view[textEnd + 1] == u'(';
        const qsizetype targetEnd = targetOpens ? closeParenthesis.from(textEnd + 2) : -1;
        if (textEnd - textStart < shortestText || targetEnd <= textEnd + 2) {
            at = find(view, opening, at + 1);
            continue;
        }
        rewrite.replace(at, targetEnd + 1, image ? QStringView() : view.sliced(textStart, textEnd - textStart));
        at = find(view, opening, targetEnd + 1);
    }
    rewrite.finish(text);
}

/// White space as the markdown rules take it: the ASCII white space, U+0085, and Unicode's horizontal and
/// vertical spaces (U+180E among them).
bool isMarkupSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    return u == 0x85 || u == 0xA0 || u == 0x1680 || u == 0x180E || (u >= 0x2000 && u <= 0x200A) || u == 0x2028
           || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

bool isEmphasisMark(QChar c)
{
    return c == u'*' || c == u'_';
}

/// The next "*" or "_" at or after a position, each found by the library many characters at a time. Positions
/// are asked in increasing order.
class NextEmphasisMark
{
public:
    explicit NextEmphasisMark(QStringView text) : m_star(text, u'*'), m_underscore(text, u'_') {}

    qsizetype from(qsizetype position)
    {
        const qsizetype star = m_star.from(position);
        const qsizetype underscore = m_underscore.from(position);
        if (star == -1 || underscore == -1)
            return std::max(star, underscore);
        return std::min(star, underscore);
    }

private:
    NextOf m_star;
    NextOf m_underscore;
};

/// Whether single emphasis opens at the mark `at` and closes at `close`, the next mark: no mark just before
/// the opening or after the closing one, the same mark on both sides, and neither touches white space inside.
bool isEmphasis(QStringView text, qsizetype at, qsizetype close)
{
    return close > at + 1 && text[close] == text[at] && (at == 0 || !isEmphasisMark(text[at - 1]))
           && !isMarkupSpace(text[at + 1]) && !isMarkupSpace(text[close - 1])
           && (close + 1 == text.size() || !isEmphasisMark(text[close + 1]));
}

/// Replaces "*text*" and "_text_" by the text.
void removeEmphasis(QString &text)
{
    const QStringView view(text);
    Rewrite rewrite(view);
    NextEmphasisMark nextMark(view);
    for (qsizetype at = nextMark.from(0); at != -1;) {
        const qsizetype close = nextMark.from(at + 1);
        if (close == -1)
            break;
        if (!isEmphasis(view, at, close)) {
            at = close;
            continue;
        }
        rewrite.replace(at, close + 1, view.sliced(at + 1, close - at - 1));
        at = nextMark.from(close + 1);
    }
    rewrite.finish(text);
}

/// Removes one to six "#" at the start of a line and the white space after them (which may run on over
/// following lines).
void removeHeadingMarkers(QString &text)
{
    constexpr qsizetype mostHashes = 6;
    const QStringView view(text);
    Rewrite rewrite(view);
    qsizetype line = 0;
    while (line < view.size()) {
        qsizetype end = line;
        while (end < view.size() && end - line <= mostHashes && view[end] == u'#')
            ++end;
        const bool marker = end > line && end - line <= mostHashes && end < view.size() && isMarkupSpace(view[end]);
        if (marker) {
            while (end < view.size() && isMarkupSpace(view[end]))
                ++end;
            rewrite.replace(line, end);
            if (view[end - 1] == u'\n') {
                line = end;
                continue;
            }
        }
        const qsizetype newline = indexOfUnit(view, u'\n', end);
        if (newline == -1)
            break;
        line = newline + 1;
    }
    rewrite.finish(text);
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    return text;
}

bool holdsLetterOrNumber(QStringView text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t codePoint = text[at].unicode();
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            ++at;
        }
        const QChar::Category category = QChar::category(codePoint);
        if ((category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other) ||
            (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other))
            return true;
    }
    return false;
}

/// Appends the cells of a row between its outer bars, trimmed and joined by single spaces.
void appendFlattenedRow(Rewrite &out, QStringView row)
{
    while (row.startsWith(u'|'))
        row = row.sliced(1);
    while (row.endsWith(u'|'))
        row.chop(1);
    for (qsizetype start = 0;;) {
        const qsizetype bar = indexOfUnit(row, u'|', start);
        const qsizetype end = bar == -1 ? row.size() : bar;
        if (start > 0)
            out.append(u" ");
        out.append(trimmedSpacesAndTabs(row.sliced(start, end - start)));
        if (bar == -1)
            return;
        start = bar + 1;
    }
}

/// A table row of bars, dashes and such, holding no letter or number.
bool isSeparatorRow(QStringView trimmed)
{
    return trimmed.startsWith(u'|') && trimmed.contains(u'-') && !holdsLetterOrNumber(trimmed);
}

/// Removes every occurrence of the two-character mark, left to right, in one pass over the text.
void removeAll(QString &text, QStringView mark)
{
    const QStringView view(text);
    Rewrite rewrite(view);
    for (qsizetype found = find(view, mark); found != -1; found = find(view, mark, found + mark.size()))
        rewrite.replace(found, found + mark.size());
    rewrite.finish(text);
}

/// Removes every occurrence of the character: each is found by the library many characters at a time, and the
/// stretches between them are copied whole (QString::remove looks at every character alone).
void removeEvery(QString &text, char16_t removed)
{
    const QStringView view(text);
    Rewrite rewrite(view);
    for (qsizetype at = indexOfUnit(view, removed); at != -1; at = indexOfUnit(view, removed, at + 1))
        rewrite.replace(at, at + 1);
    rewrite.finish(text);
}

/// QChar::isSpace without a table look-up: the ASCII white space and U+0085, then the few separators of
/// Unicode (Zs, Zl, Zp), so that text of other scripts costs no more than ASCII.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    if (u < 0x1680)
        return u == 0x85 || u == 0xA0;
    if (u > 0x3000)
        return false;
    return u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
           || u == 0x205F || u == 0x3000;
}

/// Whether the text is valid UTF-16 (every surrogate in a pair), as QStringView::isValidUtf16 says. It is when each
/// unit is a high surrogate exactly when the next one is a low surrogate, and the text neither starts with a low one
/// nor ends with a high one. Qt's check looks at each unit alone and branches on it, which cost a quarter of a
/// count; this compares whole chunks of neighbours (a loop the compiler turns into vector compares), with emoji as
/// fast as without.
bool isValidUtf16(QStringView text)
{
    constexpr qsizetype chunk = 32;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    if (size == 0)
        return true;
    const auto isHigh = [](char16_t unit) { return (unit & 0xFC00) == 0xD800; };
    const auto isLow = [](char16_t unit) { return (unit & 0xFC00) == 0xDC00; };
    if (isLow(units[0]) || isHigh(units[size - 1]))
        return false;
    // Pairs of neighbours: the unit at i and the one after it.
    const qsizetype pairs = size - 1;
    qsizetype at = 0;
    for (; at + chunk <= pairs; at += chunk) {
        char16_t unpaired = 0;
#pragma GCC unroll 8
        for (int i = 0; i < chunk; ++i)
            unpaired |= char16_t(-int(isHigh(units[at + i]) != isLow(units[at + i + 1])));
        if (unpaired)
            return false;
    }
    for (; at < pairs; ++at) {
        if (isHigh(units[at]) != isLow(units[at + 1]))
            return false;
    }
    return true;
}

/// The words and the user-perceived characters other than white space, in one pass over the text.
std::pair<qint64, qint64> countWordsAndCharacters(QStringView text)
{
    static const UnitSet spaces(isSpace);
    QString visible(text.size(), Qt::Uninitialized);
    QChar *out = visible.data();
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = spaces.contains(c);
        words += !space && !inWord;
        inWord = !space;
        *out = c;
        out += !space;
    }
    visible.truncate(out - visible.constData());
    return {words, Graphemes::count(visible)};
}
} // namespace

WordCountService::WordCountService(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
}

QCoro::Task<WordCountStatistics> WordCountService::calculateStatistics(QString text) const
{
    const auto [words, characters] = countWordsAndCharacters(stripMarkdown(text));
    co_return WordCountStatistics{words, characters, pageCount(words)};
}

QString WordCountService::stripMarkdown(const QString &text)
{
    QString result = text;
    // Text that is not valid UTF-16 keeps its blocks and links. Each step only removes whole stretches, keeps a
    // part of one or changes ASCII characters, so valid text stays valid to the end.
    const bool valid = isValidUtf16(text);
    if (valid) {
        removeCodeBlocks(result);
        removeTaggedBlocks(result, u"chart");
        removeTaggedBlocks(result, u"image");
        replaceLinks(result, true);
        replaceLinks(result, false);
    }
    return stripInlineMarks(flattenTables(result), valid);
}

QString WordCountService::flattenTables(const QString &text)
{
    const QStringView view(text);
    Rewrite rewrite(view);
    bool lineKept = false;
    for (qsizetype start = 0;;) {
        const qsizetype newline = indexOfUnit(view, u'\n', start);
        const qsizetype end = newline == -1 ? view.size() : newline;
        const QStringView trimmed = trimmedSpacesAndTabs(view.sliced(start, end - start));
        if (!isSeparatorRow(trimmed)) {
            if (trimmed.startsWith(u'|') && trimmed.endsWith(u'|'))
                appendFlattenedRow(rewrite.replace(start, end), trimmed);
            lineKept = true;
        } else if (lineKept) {
            rewrite.replace(start - 1, end);
        } else {
            rewrite.replace(start, newline == -1 ? end : end + 1);
        }
        if (newline == -1)
            break;
        start = newline + 1;
    }
    QString result = text;
    rewrite.finish(result);
    return result;
}

QString WordCountService::stripInlineMarks(const QString &text)
{
    return stripInlineMarks(text, false);
}

QString WordCountService::stripInlineMarks(const QString &text, bool validUtf16)
{
    QString result = text;
    for (const QStringView mark : {u"**", u"__", u"~~"})
        removeAll(result, mark);
    // Removing ASCII marks keeps valid text valid, but can join the halves of a broken surrogate pair.
    const bool valid = validUtf16 || isValidUtf16(result);
    if (valid)
        removeEmphasis(result);
    removeEvery(result, u'`');
    if (valid || isValidUtf16(result))
        removeHeadingMarkers(result);
    return result;
}

qint64 WordCountService::countWords(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (isSpace(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

QSizeF WordCountService::pageSizeInPoints() const
{
    if (m_defaults.boolValue(useCustomSizeKey)) {
        const double width = m_defaults.doubleValue(customWidthKey);
        const double height = m_defaults.doubleValue(customHeightKey);
        if (width > 0 && height > 0)
            return QSizeF(width * pointsPerInch, height * pointsPerInch);
    }
    const QString name = m_defaults.stringValue(pageSizeKey, QStringLiteral("A4"));
    if (name == QLatin1String("Letter"))
        return PDFPageSize::letter().size();
    if (name == QLatin1String("Legal"))
        return PDFPageSize::legal().size();
    return a4Size;
}

qint64 WordCountService::wordsPerPage() const
{
    // 2^63, the first double past the largest 64-bit count.
    constexpr double countLimit = 9223372036854775808.0;
    const QSizeF page = pageSizeInPoints();
    const double lines = (page.height() - 2 * marginPoints) / lineHeightPoints;
    const double wordsPerLine = (page.width() - 2 * marginPoints) / avgCharWidthPoints / avgWordLength;
    const double product = lines * wordsPerLine;
    if (std::isnan(product))
        return minimumWordsPerPage;
    if (product >= countLimit)
        return std::numeric_limits<qint64>::max();
    return std::max(qint64(product), minimumWordsPerPage);
}

qint64 WordCountService::pageCount(qint64 words) const
{
    if (words <= 0)
        return 0;
    const qint64 perPage = wordsPerPage();
    return std::max<qint64>(1, words / perPage + (words % perPage != 0 ? 1 : 0));
}
