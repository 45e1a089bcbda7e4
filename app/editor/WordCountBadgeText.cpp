#include "app/editor/WordCountBadgeText.h"

namespace {
/// How one measure is written.
struct Unit
{
    QString plural;
    /// The text for a total of exactly 1 without a selection; empty when the unit has no singular.
    QString single;
    /// Whether numbers get the locale's group separators.
    bool grouped;
};

bool selectionActive(const WordCounts &counts)
{
    return counts.selectionWordCount.value_or(0) > 0 || counts.selectionCharacterCount.value_or(0) > 0;
}

QString countText(const WordCounts &counts, const std::optional<int> &selected, int total, const Unit &unit,
                  const QLocale &locale)
{
    const auto format = [&](int number) { return unit.grouped ? locale.toString(number) : QString::number(number); };
    // A selection always reads in the plural: "1 / 1 words".
    if (selected && selectionActive(counts))
        return format(*selected) + QStringLiteral(" / ") + format(total) + u' ' + unit.plural;
    if (total == 1 && !unit.single.isEmpty())
        return unit.single;
    return format(total) + u' ' + unit.plural;
}
} // namespace

QString WordCountBadgeText::text(const QString &measure, const WordCounts &counts, const QLocale &locale)
{
    if (measure == charactersMeasure)
        return countText(counts, counts.selectionCharacterCount, counts.characterCount,
                         {QStringLiteral("chars"), {}, true}, locale);
    if (measure == pagesMeasure)
        return countText(counts, counts.selectionPageCount, counts.pageCount,
                         {QStringLiteral("pages"), QStringLiteral("1 page"), false}, locale);
    return countText(counts, counts.selectionWordCount, counts.wordCount,
                     {QStringLiteral("words"), QStringLiteral("1 word"), true}, locale);
}

QString WordCountBadgeText::nextMeasure(const QString &measure)
{
    if (measure == charactersMeasure)
        return pagesMeasure;
    if (measure == pagesMeasure)
        return wordsMeasure;
    // Words, and an unknown measure, which shows as words.
    return charactersMeasure;
}
