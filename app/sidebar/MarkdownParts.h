#pragma once

#include <QList>
#include <QString>

#include <optional>

/// One piece of an assistant message's text: running text outside code fences, or the lines of one fenced
/// code block.
struct MarkdownPart
{
    enum class Kind { text, codeBlock };

    Kind kind = Kind::text;
    /// The running text, or the code lines joined with line feeds.
    QString text;
    /// A code block's language: the rest of its opening fence line, trimmed; none when that is empty.
    std::optional<QString> language;

    static MarkdownPart runningText(QString text) { return {Kind::text, std::move(text), std::nullopt}; }
    static MarkdownPart codeBlock(std::optional<QString> language, QString code)
    {
        return {Kind::codeBlock, std::move(code), std::move(language)};
    }
    friend bool operator==(const MarkdownPart &, const MarkdownPart &) = default;
};

/// The text cut at lines that begin with "```" into text and code parts, in text order. Blank lines at the start
/// of a part vanish and line breaks around a part are trimmed, except in a block left open at the end, whose code
/// is kept as it stands.
QList<MarkdownPart> parseParts(const QString &text);
