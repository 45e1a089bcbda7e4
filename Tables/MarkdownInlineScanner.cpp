#include "Tables/MarkdownInlineScanner.h"

#include "platform/Graphemes.h"

#include <optional>

namespace {
using Segment = MarkdownInlineScanner::Segment;

const QStringList boldMarker{QStringLiteral("*"), QStringLiteral("*")};
const QStringList italicMarker{QStringLiteral("*")};
const QStringList underlineMarker{QStringLiteral("+"), QStringLiteral("+")};

/// Scans the characters in [begin, end) of one text.
class SpanScanner
{
public:
    explicit SpanScanner(const QStringList &characters) : m_characters(characters) {}

    QList<Segment> scan(qsizetype begin, qsizetype end) const
    {
        QList<Segment> segments;
        qsizetype at = begin;
        while (at < end) {
            if (const std::optional<qsizetype> next = pair(segments, at, end))
                at = *next;
            else
                appendPlain(segments, m_characters[at++]);
        }
        return segments;
    }

private:
    bool holds(qsizetype at, qsizetype end, const QStringList &marker) const
    {
        return at + marker.size() <= end && Graphemes::holdsAt(m_characters, at, marker);
    }

    /// The first position at or after `from` where the marker stands whole before `end`.
    std::optional<qsizetype> find(qsizetype from, qsizetype end, const QStringList &marker) const
    {
        for (qsizetype at = from; at + marker.size() <= end; ++at) {
            if (Graphemes::holdsAt(m_characters, at, marker))
                return at;
        }
        return std::nullopt;
    }

    /// Applies the first of the bold, italic and underline rules that fits at `at`: appends the runs between the
    /// markers and returns where scanning goes on. None when no rule fits.
    std::optional<qsizetype> pair(QList<Segment> &segments, qsizetype at, qsizetype end) const
    {
        if (holds(at, end, boldMarker)) {
            // "**" is never read as italic, even when it closes nowhere.
            return enclosed(segments, at, end, boldMarker, &Segment::bold);
        }
        if (holds(at, end, italicMarker)) {
            const std::optional<qsizetype> closing = find(at + 1, end, italicMarker);
            // A closing "*" directly followed by another "*" is no closing, and the rule does not fit at all.
            if (at + 1 >= end || !closing || holds(*closing + 1, end, italicMarker))
                return std::nullopt;
            return enclosed(segments, at, end, italicMarker, &Segment::italic);
        }
        if (holds(at, end, underlineMarker))
            return enclosed(segments, at, end, underlineMarker, &Segment::underline);
        return std::nullopt;
    }

    /// The pair opening at `at`: at least one character after the opening marker and a closing marker somewhere
    /// after it; the runs between get the flag. None when there is no such pair.
    std::optional<qsizetype> enclosed(QList<Segment> &segments, qsizetype at, qsizetype end, const QStringList &marker,
                                      bool Segment::*flag) const
    {
        const qsizetype innerBegin = at + marker.size();
        if (innerBegin >= end)
            return std::nullopt;
        const std::optional<qsizetype> closing = find(innerBegin, end, marker);
        if (!closing)
            return std::nullopt;
        for (Segment segment : scan(innerBegin, *closing)) {
            segment.*flag = true;
            segments.append(std::move(segment));
        }
        return *closing + marker.size();
    }

    static void appendPlain(QList<Segment> &segments, const QString &character)
    {
        const bool lastIsPlain =
            !segments.isEmpty() && !segments.last().bold && !segments.last().italic && !segments.last().underline;
        if (lastIsPlain)
            segments.last().text += character;
        else
            segments.append(Segment{character});
    }

    const QStringList &m_characters;
};
} // namespace

QList<MarkdownInlineScanner::Segment> MarkdownInlineScanner::scan() const
{
    const QStringList characters = Graphemes::split(text);
    return SpanScanner(characters).scan(0, characters.size());
}
