/*
 * Finds the one span where two texts differ by measuring the shared start, then the shared end, in
 * blocks first and unit by unit afterwards.
 */
#include "app/suggestions/TextChange.h"

#include <algorithm>
#include <cstring>

TextChange TextChange::between(const QString &before, const QString &after)
{
    constexpr qsizetype block = 4096;
    const qsizetype shorter = std::min(before.size(), after.size());
    const QChar *a = before.constData();
    const QChar *b = after.constData();
    qsizetype prefix = 0;
    while (prefix + block <= shorter && std::memcmp(a + prefix, b + prefix, block * sizeof(QChar)) == 0)
        prefix += block;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // This cap keeps the suffix from overlapping the prefix: "aa" to "aaa" has prefix 2 and room
    // 0, giving {2, 2, 3}, an insertion at the end.
    const qsizetype room = shorter - prefix;
    while (suffix + block <= room
           && std::memcmp(a + before.size() - suffix - block, b + after.size() - suffix - block, block * sizeof(QChar))
                  == 0)
        suffix += block;
    while (suffix < room && a[before.size() - suffix - 1] == b[after.size() - suffix - 1])
        ++suffix;
    return {prefix, before.size() - suffix, after.size() - suffix};
}
