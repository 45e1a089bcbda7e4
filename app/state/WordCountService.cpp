#include "app/state/WordCountService.h"

#include "Models/PDFPageSize.h"
#include "app/state/Graphemes.h"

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

/// Replaces every match; a pattern that does not compile leaves the text as it is.
void replaceAll(QString &text, const QRegularExpression &expression, const QString &replacement)
{
    if (expression.isValid())
        text.replace(expression, replacement);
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

/// The line as the counted text keeps it; none for a table's separator row.
std::optional<QString> flattenedLine(QStringView line)
{
    const QStringView trimmed = trimmedSpacesAndTabs(line);
    if (!trimmed.startsWith(u'|'))
        return line.toString();
    if (trimmed.contains(u'-') && !holdsLetterOrNumber(trimmed))
        return std::nullopt;
    if (trimmed.endsWith(u'|'))
        return flattenedRow(trimmed);
    return line.toString();
}

/// Removes every occurrence of the mark, left to right, in one pass over the text.
void removeAll(QString &text, QStringView mark)
{
    qsizetype found = text.indexOf(mark);
    if (found == -1)
        return;
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (; found != -1; found = text.indexOf(mark, from)) {
        kept += QStringView(text).sliced(from, found - from);
        from = found + mark.size();
    }
    kept += QStringView(text).sliced(from);
    text = kept;
}

qint64 countCharacters(QStringView text)
{
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            visible += c;
    }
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

    QString result = text;
    replaceAll(result, fencedBlock, QString());
    replaceAll(result, chartBlock, QString());
    replaceAll(result, imageBlock, QString());
    replaceAll(result, image, QString());
    replaceAll(result, link, QStringLiteral("\\1"));
    return stripInlineMarks(flattenTables(result));
}

QString WordCountService::flattenTables(const QString &text)
{
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (std::optional<QString> kept = flattenedLine(line))
            lines.append(*std::move(kept));
    }
    return lines.join(u'\n');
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
    replaceAll(result, emphasis, QStringLiteral("\\2"));
    result.remove(u'`');
    replaceAll(result, heading, QString());
    return result;
}

qint64 WordCountService::countWords(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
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
