#pragma once

#include <QStringView>
#include <QUuid>

#include <cstddef>
#include <cstring>
#include <optional>

/// Line and blank handling shared by the block readers.
namespace BlockLines {
/// U+000A to U+000D, U+0085, U+2028 and U+2029. Most characters are answered by the first two compares.
inline bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    if (u < u'\u0085')
        return u >= u'\n' && u <= u'\r';
    return u == u'\u0085' || u == u'\u2028' || u == u'\u2029';
}

/// The tab or any Unicode space separator. ASCII is answered without the character tables.
inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || u == u'\t';
    return c.category() == QChar::Separator_Space;
}

/// Whether the text begins with the literal. Its length is known when compiling, so the compare becomes a few loads
/// in line: the readers ask this of every line for several keys.
template <std::size_t size>
inline bool hasPrefix(QStringView text, const char16_t (&prefix)[size])
{
    constexpr qsizetype length = qsizetype(size - 1);
    return text.size() >= length && std::memcmp(text.utf16(), prefix, length * sizeof(char16_t)) == 0;
}

/// The text without the blanks at either end.
QStringView trimmed(QStringView text);

/// Whether the line begins with the key; then `value` holds the rest of the line without its blanks.
template <std::size_t size>
inline bool hasKey(QStringView line, const char16_t (&key)[size], QStringView &value)
{
    if (!hasPrefix(line, key))
        return false;
    value = trimmed(line.sliced(qsizetype(size - 1)));
    return true;
}

/// Whether the text is the literal.
template <std::size_t size>
inline bool is(QStringView text, const char16_t (&literal)[size])
{
    return text.size() == qsizetype(size - 1) && hasPrefix(text, literal);
}

/// The position of the first such character at or after `from`; -1 when there is none. A plain loop: the readers
/// search short pieces, where setting up a vectorised search costs more than it saves.
inline qsizetype indexOf(QStringView text, char16_t character, qsizetype from = 0)
{
    for (qsizetype at = from; at < text.size(); ++at) {
        if (text[at] == character)
            return at;
    }
    return -1;
}

/// The position of the first newline at or after `from`; the text's size when there is none.
qsizetype nextNewline(QStringView text, qsizetype from);

/// The lines of a text, cut at every newline character as they come, without building a list; a CR LF pair
/// leaves an empty line between its two characters. A text without newlines is one line, an empty text one empty
/// line. Used as `for (QStringView line : BlockLines::Lines(text))`.
class Lines
{
public:
    explicit Lines(QStringView text) : m_text(text) {}

    class iterator
    {
    public:
        iterator(QStringView text, qsizetype start) : m_text(text), m_start(start), m_end(lineEnd(text, start)) {}

        QStringView operator*() const { return m_text.sliced(m_start, m_end - m_start); }
        iterator &operator++()
        {
            m_start = m_end < m_text.size() ? m_end + 1 : -1;
            m_end = lineEnd(m_text, m_start);
            return *this;
        }
        bool operator==(const iterator &other) const { return m_start == other.m_start; }

    private:
        static qsizetype lineEnd(QStringView text, qsizetype start)
        {
            return start < 0 ? -1 : nextNewline(text, start);
        }

        QStringView m_text;
        /// -1 once past the last line.
        qsizetype m_start;
        qsizetype m_end;
    };

    iterator begin() const { return iterator(m_text, 0); }
    iterator end() const { return iterator(m_text, -1); }

private:
    QStringView m_text;
};

/// The text without its double quotes when it both begins and ends with one (a lone quote gives the empty text);
/// else the text as it is.
QString unquoted(QStringView text);

/// A block's id in the 8-4-4-4-12 form in either letter case (no braces), read straight from the characters;
/// none for any other text. Reads exactly what Uuid::parse reads.
std::optional<QUuid> id(QStringView text);
} // namespace BlockLines
