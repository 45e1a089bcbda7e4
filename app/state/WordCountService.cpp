#include "app/state/WordCountService.h"

#include "Models/PDFPageSize.h"
#include "platform/Graphemes.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {
constexpr double pointsPerInch = 72;
/// The word count's A4, rounded to 595.28 points across (the PDF export uses 595.276).
constexpr QSizeF a4Size(595.28, 841.89);

QRegularExpression pattern(const QString &source, QRegularExpression::PatternOptions options = {})
{
    return QRegularExpression(source, options | QRegularExpression::UseUnicodePropertiesOption);
}

/// Replaces every match by the capture `kept` (none when 0); a pattern that does not compile leaves the text
/// as it is. Text that is valid UTF-16 (checked once per body) is matched without the engine checking it
/// again on every pass; other text goes through the checking path, which matches nothing in it.
void replaceAll(QString &text, const QRegularExpression &expression, int kept, bool validUtf16)
{
    if (!expression.isValid())
        return;
    if (!validUtf16) {
        text.replace(expression, kept ? QStringLiteral("\\%1").arg(kept) : QString());
        return;
    }
    QRegularExpressionMatchIterator matches = expression.globalMatch(
        text, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
    if (!matches.hasNext())
        return;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).sliced(from, match.capturedStart() - from);
        if (kept)
            result += match.capturedView(kept);
        from = match.capturedEnd();
    }
    result += QStringView(text).sliced(from);
    text = std::move(result);
}

/// A fenced block opened by three backticks and the tag, up to the next three backticks.
QRegularExpression taggedBlock(const QString &tag)
{
    return pattern(QRegularExpression::escape(QStringLiteral("```") + tag) + QStringLiteral("[\\s\\S]*?```"));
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
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if ((category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other) ||
            (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other))
            return true;
    }
    return false;
}

/// The cells of a row between its outer bars, trimmed and joined by single spaces.
QString flattenedRow(QStringView row)
{
    while (row.startsWith(u'|'))
        row = row.sliced(1);
    while (row.endsWith(u'|'))
        row.chop(1);
    QStringList cells;
    for (const QStringView cell : row.split(u'|'))
        cells.append(trimmedSpacesAndTabs(cell).toString());
    return cells.join(u' ');
}

/// Appends the line as the counted text keeps it; appends nothing and returns false for a table's separator
/// row.
bool appendFlattenedLine(QString &out, QStringView line)
{
    const QStringView trimmed = trimmedSpacesAndTabs(line);
    const bool row = trimmed.startsWith(u'|');
    if (row && trimmed.contains(u'-') && !holdsLetterOrNumber(trimmed))
        return false;
    if (row && trimmed.endsWith(u'|'))
        out += flattenedRow(trimmed);
    else
        out += line;
    return true;
}

/// Removes every occurrence of the two-character mark, left to right, in one pass over the text. Candidates are
/// found by their first character, which the library finds many characters at a time.
void removeAll(QString &text, QStringView mark)
{
    const auto next = [&](qsizetype from) {
        for (qsizetype at = text.indexOf(mark[0], from); at != -1; at = text.indexOf(mark[0], at + 1)) {
            if (at + 1 < text.size() && text[at + 1] == mark[1])
                return at;
        }
        return qsizetype(-1);
    };
    qsizetype found = next(0);
    if (found == -1)
        return;
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (; found != -1; found = next(from)) {
        kept += QStringView(text).sliced(from, found - from);
        from = found + mark.size();
    }
    kept += QStringView(text).sliced(from);
    text = kept;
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
    return u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
           || u == 0x205F || u == 0x3000;
}

qint64 countCharacters(QStringView text)
{
    QString visible(text.size(), Qt::Uninitialized);
    QChar *out = visible.data();
    for (const QChar c : text) {
        *out = c;
        out += !isSpace(c);
    }
    visible.truncate(out - visible.constData());
    return Graphemes::count(visible);
}
} // namespace

WordCountService::WordCountService(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
}

QCoro::Task<WordCountStatistics> WordCountService::calculateStatistics(QString text) const
{
    const QString counted = stripMarkdown(text);
    const qint64 words = countWords(counted);
    co_return WordCountStatistics{words, countCharacters(counted), pageCount(words)};
}

QString WordCountService::stripMarkdown(const QString &text)
{
    static const QRegularExpression fencedBlock =
        pattern(QStringLiteral("```(?!chart|image)[^`]*?```"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression chartBlock = taggedBlock(QStringLiteral("chart"));
    static const QRegularExpression imageBlock = taggedBlock(QStringLiteral("image"));
    static const QRegularExpression image = pattern(QStringLiteral("!\\[[^\\]]*\\]\\([^)]+\\)"));
    static const QRegularExpression link = pattern(QStringLiteral("\\[([^\\]]+)\\]\\([^)]+\\)"));

    // Each step only removes whole matches or keeps a capture of one, so valid text stays valid.
    const bool valid = text.isValidUtf16();
    QString result = text;
    replaceAll(result, fencedBlock, 0, valid);
    replaceAll(result, chartBlock, 0, valid);
    replaceAll(result, imageBlock, 0, valid);
    replaceAll(result, image, 0, valid);
    replaceAll(result, link, 1, valid);
    return stripInlineMarks(flattenTables(result));
}

QString WordCountService::flattenTables(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool first = true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const qsizetype lineStart = result.size();
        if (!first)
            result += u'\n';
        if (appendFlattenedLine(result, line))
            first = false;
        else
            result.truncate(lineStart);
    }
    return result;
}

QString WordCountService::stripInlineMarks(const QString &text)
{
    static const QRegularExpression emphasis =
        pattern(QStringLiteral("(?<![*_])([*_])(?![*_\\s])([^*_]+)(?<![\\s*_])\\1(?![*_])"));
    static const QRegularExpression heading =
        pattern(QStringLiteral("^#{1,6}\\s+"), QRegularExpression::MultilineOption);

    QString result = text;
    for (const QStringView mark : {u"**", u"__", u"~~"})
        removeAll(result, mark);
    // Removing ASCII marks can join the halves of a broken surrogate pair, so validity is taken here.
    const bool valid = result.isValidUtf16();
    replaceAll(result, emphasis, 2, valid);
    result.remove(u'`');
    replaceAll(result, heading, 0, valid || result.isValidUtf16());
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
