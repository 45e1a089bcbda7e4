#include "platform/CanonicalSearch.h"

#include "platform/Graphemes.h"

#include <algorithm>

namespace {
/// Whether the text is its own NFC form, where canonical equivalence is plain equality. Below U+0300 no
/// character composes or decomposes; for other texts Qt's quick check answers without copying a composed text.
bool composed(const QString &text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300; }))
        return true;
    const QString normal = text.normalized(QString::NormalizationForm_C);
    return normal.constData() == text.constData() || normal == text;
}

/// The NFC form of a text and, for each of its units, the unit of the text it came from. Composition stays
/// inside a user-perceived character, so the text is normalised character by character: a position inside a
/// character that normalising changed maps to that character's start.
struct ComposedText
{
    QString text;
    QList<qsizetype> originalAt;

    explicit ComposedText(QStringView original)
    {
        text.reserve(original.size());
        originalAt.reserve(original.size() + 1);
        qsizetype start = 0;
        for (const QString &character : Graphemes::split(original)) {
            const QString piece = character.normalized(QString::NormalizationForm_C);
            const bool kept = piece == character;
            for (qsizetype i = 0; i < piece.size(); ++i)
                originalAt.append(kept ? start + i : start);
            text.append(piece);
            start += character.size();
        }
        originalAt.append(original.size());
    }

    /// The first match at or after the composed position `from`, in composed units.
    qsizetype indexOf(const QString &composedNeedle, qsizetype from) const
    {
        return Graphemes::indexOf(text, composedNeedle, from);
    }

    CanonicalSearch::Match original(qsizetype location, qsizetype length) const
    {
        const qsizetype start = originalAt.at(location);
        return {start, originalAt.at(location + length) - start};
    }

    /// The first composed position whose original position is at or after the original position.
    qsizetype composedAt(qsizetype originalPosition) const
    {
        return std::lower_bound(originalAt.cbegin(), originalAt.cend(), originalPosition) - originalAt.cbegin();
    }
};
} // namespace

namespace CanonicalSearch {

std::optional<Match> find(const QString &text, const QString &needle, qsizetype from)
{
    if (needle.isEmpty() || from > text.size())
        return std::nullopt;
    from = std::max<qsizetype>(from, 0);
    if (composed(needle) && composed(text)) {
        const qsizetype found = Graphemes::indexOf(text, needle, from);
        if (found < 0)
            return std::nullopt;
        return Match{found, needle.size()};
    }
    const ComposedText normal(text);
    const QString normalNeedle = needle.normalized(QString::NormalizationForm_C);
    const qsizetype found = normal.indexOf(normalNeedle, normal.composedAt(from));
    if (found < 0)
        return std::nullopt;
    return normal.original(found, normalNeedle.size());
}

QList<Match> findAll(const QString &text, const QString &needle)
{
    QList<Match> matches;
    if (needle.isEmpty())
        return matches;
    if (composed(needle) && composed(text)) {
        for (qsizetype found = Graphemes::indexOf(text, needle); found >= 0;
             found = Graphemes::indexOf(text, needle, found + needle.size()))
            matches.append({found, needle.size()});
        return matches;
    }
    const ComposedText normal(text);
    const QString normalNeedle = needle.normalized(QString::NormalizationForm_C);
    for (qsizetype found = normal.indexOf(normalNeedle, 0); found >= 0;
         found = normal.indexOf(normalNeedle, found + normalNeedle.size()))
        matches.append(normal.original(found, normalNeedle.size()));
    return matches;
}

bool equivalent(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace CanonicalSearch
