/*
 * Derives a short title from a document's text. A "# " heading on any line is preferred, even
 * below plain text; without one, the first line that is not blank is used. Titles of up to 50
 * characters stay whole, and longer ones are cut to at most 47 so that the three dots still fit.
 * Lengths are counted in user-perceived characters, not UTF-16 units.
 */
#include "app/command-provider/DocumentTitle.h"

#include "platform/Graphemes.h"

#include <QStringList>

#include <optional>

namespace {
const QString quickNote = QStringLiteral("Quick Note");

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> heading(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString trimmed = trimBlanksAndTabs(line);
        // The blank after the sign is part of the match, so "## Plan" is not taken as a heading.
        if (!trimmed.startsWith(QLatin1String("# ")))
            continue;
        const QString candidate = trimBlanksAndTabs(trimmed.mid(2));
        if (!candidate.isEmpty())
            return candidate;
    }
    return std::nullopt;
}

/// Whole words up to 47 characters; empty when the first word alone is too long.
QString wordsUpTo47(const QString &text)
{
    QString result;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 stands for the joining space and is counted for the first word too, so a first
        // word of 47 characters already gives an empty result.
        if (Graphemes::count(result) + 1 + Graphemes::count(word) > 47)
            break;
        result += (result.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return result;
}

QString firstFilledLine(const QStringList &lines, const QString &content)
{
    for (const QString &line : lines) {
        if (!trimBlanksAndTabs(line).isEmpty())
            return line;
    }
    // When all lines are blank the whole content is returned, which deriveTitle trims to nothing
    // and replaces with the default title.
    return content;
}
} // namespace

QString deriveTitle(const QString &content)
{
    const QStringList lines = content.split(u'\n');
    if (const std::optional<QString> candidate = heading(lines)) {
        if (Graphemes::count(*candidate) <= 50)
            return *candidate;
        const QString words = wordsUpTo47(*candidate);
        if (!words.isEmpty())
            return words + QStringLiteral("...");
        // No whole word fitted, so the heading is cut inside its first word, on a character
        // boundary.
        return candidate->left(Graphemes::advance(*candidate, 0, 47)) + QStringLiteral("...");
    }
    const QString line = firstFilledLine(lines, content).trimmed().remove(QStringLiteral("# "));
    if (Graphemes::count(line) > 50) {
        const QString words = wordsUpTo47(line);
        // Unlike a heading, a plain line whose first word is too long is not cut but gives way to
        // the default title.
        return words.isEmpty() ? quickNote : words + QStringLiteral("...");
    }
    return line.isEmpty() ? quickNote : line;
}
