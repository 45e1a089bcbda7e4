#pragma once

#include "app/collaboration/TextMerge.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

/// The comparison of two texts that a merge is made from, by lines and then by words.
namespace WordDiff {
/// One change of a base text: the base's UTF-16 range [begin, end) replaced by the replacement.
struct Change
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QString replacement;

    bool inserts() const { return begin == end; }
    bool removes() const { return replacement.isEmpty(); }
};

/// The length of the text both share at their start, ending on a character boundary of each.
qsizetype commonPrefix(QStringView a, QStringView b);
/// The length of the text both share at their end, beginning on a character boundary of each.
qsizetype commonSuffix(QStringView a, QStringView b);
/// Whether the position is within the text and on a character that is not white space.
bool inWord(QStringView text, qsizetype at);
/// The changes that turn base into changed, in the order of the base; none past the budget's lines. Only the part
/// between the common start and end is compared, first by lines and then, in each changed block within the budget's
/// characters, by words: an edit costs about the size of what it changed.
std::optional<std::vector<Change>> changes(const QString &base, const QString &changed, const MergeBudget &budget);
} // namespace WordDiff
