/*
 * Decides whether an edit made for an earlier text can still land: the given range is tried first,
 * then the whole text is searched for the expected words.
 */
#include "app/editor/EditRangeCheck.h"

#include <cstdlib>
#include <optional>

namespace {
bool insideText(const QString &text, const TextRange &range)
{
    return range.location >= 0 && range.length >= 0 && range.end() <= text.size();
}

std::optional<qint64> nearestOccurrence(const QString &text, const QString &expected, qint64 near,
                                        Qt::CaseSensitivity caseSensitivity)
{
    std::optional<qint64> nearest;
    // Stepping by one also finds occurrences that overlap.
    for (qsizetype at = text.indexOf(expected, 0, caseSensitivity); at >= 0;
         at = text.indexOf(expected, at + 1, caseSensitivity)) {
        // Occurrences come in rising order, so once one is no nearer, none after it can be. With
        // near at 10 and hits at 4 and 16, both 6 away, the earlier one stays.
        if (nearest && std::abs(at - near) >= std::abs(*nearest - near))
            break;
        nearest = at;
    }
    return nearest;
}
} // namespace

EditRangeCheck EditRangeCheck::resolve(const QString &text, const TextRange &range, const QString &expected,
                                       Qt::CaseSensitivity caseSensitivity)
{
    if (insideText(text, range)
        && QStringView(text).mid(range.location, range.length).compare(expected, caseSensitivity) == 0)
        return {Outcome::inPlace, range, {}};
    // An empty text would be found everywhere, so it is never searched for.
    if (expected.isEmpty())
        return {Outcome::dropped, range, goneReason};
    const std::optional<qint64> found = nearestOccurrence(text, expected, range.location, caseSensitivity);
    if (!found)
        return {Outcome::dropped, range, goneReason};
    return {Outcome::moved, {*found, expected.size()}, {}};
}
