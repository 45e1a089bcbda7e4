#pragma once

#include <QLocale>
#include <QString>

#include <optional>

/// The counts the word-count badge shows: the whole document's and, when the caller has them, the
/// selection's.
struct WordCounts
{
    int wordCount = 0;
    int characterCount = 0;
    int pageCount = 0;
    std::optional<int> selectionWordCount = std::nullopt;
    std::optional<int> selectionCharacterCount = std::nullopt;
    std::optional<int> selectionPageCount = std::nullopt;

    friend bool operator==(const WordCounts &, const WordCounts &) = default;
};

namespace WordCountBadgeText {
inline const QString wordsMeasure = QStringLiteral("words");
inline const QString charactersMeasure = QStringLiteral("characters");
inline const QString pagesMeasure = QStringLiteral("pages");

/// The badge's text for the measure ("words", "characters" or "pages"; anything else reads as "words").
/// Words and characters are grouped as the locale groups them; pages are plain digits. With a selection of
/// at least one word or character the selection's count comes first ("12 / 1,500 words").
QString text(const QString &measure, const WordCounts &counts, const QLocale &locale);
/// The measure a click switches to: words, characters, pages, words; anything else goes to characters.
QString nextMeasure(const QString &measure);
} // namespace WordCountBadgeText
