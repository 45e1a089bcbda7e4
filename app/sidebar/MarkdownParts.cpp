/*
 * Splits a message into running text and fenced code in one pass over its lines. Two accumulators,
 * one for text and one for code, fill in turn, and each line that starts with the fence flips
 * between them and emits what was gathered. What remains after the last line is emitted at the
 * end.
 */
#include "app/sidebar/MarkdownParts.h"

namespace {
const QString fence = QStringLiteral("```");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedOfLineBreaks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreak(text.at(start)))
        ++start;
    while (end > start && isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

/// A carriage return of a CRLF text stays on its line and is trimmed with the spaces.
bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Expects a line that starts with the fence, since it skips that many characters unchecked. For
// "``` cpp" with a trailing carriage return it trims both ends and gives "cpp".
std::optional<QString> fenceLanguage(const QString &line)
{
    qsizetype start = fence.size();
    qsizetype end = line.size();
    while (start < end && isSpaceOrTab(line.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(line.at(end - 1)))
        --end;
    if (start == end)
        return std::nullopt;
    return line.mid(start, end - start);
}

// No separator is written while the accumulator is empty, so leading blank lines leave no trace,
// while "a", "", "b" becomes "a", an empty line and "b".
void appendLine(QString &accumulator, const QString &line)
{
    if (!accumulator.isEmpty())
        accumulator += u'\n';
    accumulator += line;
}
} // namespace

QList<MarkdownPart> parseParts(const QString &text)
{
    QList<MarkdownPart> parts;
    QString running;
    QString code;
    bool inBlock = false;
    std::optional<QString> language;
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(fence)) {
            appendLine(inBlock ? code : running, line);
            continue;
        }
        if (inBlock) {
            // A closed block is emitted even when it has no code. Only line breaks are trimmed, so
            // the first line keeps its indentation.
            parts.append(MarkdownPart::codeBlock(language, trimmedOfLineBreaks(code)));
            code.clear();
            language.reset();
        } else {
            if (!running.isEmpty())
                parts.append(MarkdownPart::runningText(trimmedOfLineBreaks(running)));
            running.clear();
            language = fenceLanguage(line);
        }
        // Any line starting with the fence closes an open block, whatever follows the backticks; a
        // language is read only on opening.
        inBlock = !inBlock;
    }
    // A block the model left open keeps its code as it stands.
    if (inBlock && !code.isEmpty())
        parts.append(MarkdownPart::codeBlock(language, code));
    if (!running.isEmpty())
        parts.append(MarkdownPart::runningText(trimmedOfLineBreaks(running)));
    return parts;
}
