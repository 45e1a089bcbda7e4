/*
 * Reads a title from a text's heading, locates the title part of an untitled heading, unifies line
 * ends and cuts out a selected range. The functions are independent and can be called in any
 * order. Positions and lengths count UTF-16 units, as QString does.
 */
#include "app/window/EditRoad.h"

namespace {
bool isLineBreak(QChar character)
{
    // The range from line feed to carriage return also takes in vertical tab and form feed.
    const char16_t code = character.unicode();
    return (code >= u'\n' && code <= u'\r') || code == u'\u0085' || code == u'\u2028' || code == u'\u2029';
}

bool isSpaceOrTab(QChar character)
{
    return character == u' ' || character == u'\t';
}

QStringView trimmedOfSpacesAndTabs(QStringView line)
{
    while (!line.isEmpty() && isSpaceOrTab(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isSpaceOrTab(line.back()))
        line.chop(1);
    return line;
}

/// The first line holding more than spaces and tabs, as it stands; none when there is no such line.
std::optional<QStringView> firstNonBlankLine(QStringView text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        const QStringView line = text.sliced(start, end - start);
        if (!trimmedOfSpacesAndTabs(line).isEmpty())
            return line;
        // Skips one break character, so "\r\n" yields an extra empty line, which is passed over as
        // blank.
        start = end + 1;
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> EditRoad::titleFromText(const QString &text)
{
    static const QString headingMarker = QStringLiteral("# ");
    const std::optional<QStringView> line = firstNonBlankLine(text);
    // The line is untrimmed here, so an indented "# Plan" gives no title.
    if (!line || !line->startsWith(headingMarker))
        return std::nullopt;
    const QStringView title = trimmedOfSpacesAndTabs(line->sliced(headingMarker.size()));
    if (title.isEmpty())
        return std::nullopt;
    return title.toString();
}

std::optional<TextRange> EditRoad::untitledTitleRange(const QString &text)
{
    static const QString untitledHeading = QStringLiteral("# Untitled");
    static const qint64 markerLength = 2;
    // A prefix test: "# Untitled 2\nText" also matches and gives location 2, length 10.
    if (!text.startsWith(untitledHeading))
        return std::nullopt;
    // The first line runs to the first line feed; it always holds more than the marker.
    const qsizetype lineFeed = text.indexOf(u'\n');
    const qint64 lineLength = lineFeed < 0 ? text.size() : lineFeed;
    return TextRange{markerLength, lineLength - markerLength};
}

QString EditRoad::withLineFeeds(QString text)
{
    // Pairs go first; otherwise each "\r\n" would become two line feeds.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString EditRoad::selectedText(const QString &text, const std::optional<TextRange> &range)
{
    if (!range || range->length <= 0 || range->location < 0 || range->location >= text.size())
        return {};
    // Clamps a range running past the end: location 1, length 10 in "abc" gives "bc".
    return text.mid(range->location, std::min<qint64>(range->length, text.size() - range->location));
}
