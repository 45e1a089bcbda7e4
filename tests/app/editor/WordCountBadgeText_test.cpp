/*
 * Checks how a measure, a set of counts and a locale become the badge's text, and which measure
 * follows on a click. Each table row goes through WordCountBadgeText::text and must give the exact
 * string. Together the rows fix when a selection is put before the total, when the singular is
 * used and where digits are grouped. The measures are plain strings, shared by the table and the
 * cycle test.
 */
#include "app/editor/WordCountBadgeText.h"

#include "support/TestSupport.h"

namespace {
// A fixed locale keeps the expected separators independent of the machine's settings.
const QLocale unitedStates(QLocale::English, QLocale::UnitedStates);

struct TextCase
{
    const char *name;
    QString measure;
    // Fields that a row leaves out keep their defaults; the rows about an absent selection rely on
    // this.
    WordCounts counts;
    QString text;
    QLocale locale = unitedStates;
    // Lets GoogleTest name the failing case instead of dumping its bytes.
    friend void PrintTo(const TextCase &c, std::ostream *out) { *out << c.name; }
};

class BadgeTextCases : public ::testing::TestWithParam<TextCase>
{
};

// A selection counts once it has words or characters: 0 words and 3 characters of 10 words read "0
// / 10 words", while 0 and 0 give the plain total. Pages also need a selected page count, so 5
// selected words without one still read "3 pages".
TEST_P(BadgeTextCases, ReadAsShown)
{
    EXPECT_EQ(WordCountBadgeText::text(GetParam().measure, GetParam().counts, GetParam().locale), GetParam().text);
}

// Any other string, the empty one included, reads as words.
const QString words = QStringLiteral("words");
const QString characters = QStringLiteral("characters");
const QString pages = QStringLiteral("pages");

// The singular belongs to a lone total of one word or one page; "1 / 1 words" stays plural, and
// "chars" has no singular at all. Words and characters are grouped by the locale, so 1234 is
// "1,234" or, in German, "1.234", but 1200 pages stay "1200".
INSTANTIATE_TEST_SUITE_P(
    , BadgeTextCases,
    ::testing::Values(
        TextCase{"oneWordIsSingular", words, {.wordCount = 1}, QStringLiteral("1 word")},
        TextCase{"noWordsArePlural", words, {.wordCount = 0}, QStringLiteral("0 words")},
        TextCase{"wordsAreGrouped", words, {.wordCount = 1234}, QStringLiteral("1,234 words")},
        TextCase{"wordsFollowTheLocalesGrouping", words, {.wordCount = 1234}, QStringLiteral("1.234 words"),
                 QLocale(QLocale::German, QLocale::Germany)},
        TextCase{"selectedWordsComeBeforeTheTotal", words,
                 {.wordCount = 1500, .selectionWordCount = 12, .selectionCharacterCount = 60},
                 QStringLiteral("12 / 1,500 words")},
        TextCase{"punctuationOnlySelectionShowsNoWordsOfTheTotal", words,
                 {.wordCount = 10, .selectionWordCount = 0, .selectionCharacterCount = 3},
                 QStringLiteral("0 / 10 words")},
        TextCase{"oneSelectedWordOfOneStaysPlural", words,
                 {.wordCount = 1, .selectionWordCount = 1, .selectionCharacterCount = 4},
                 QStringLiteral("1 / 1 words")},
        TextCase{"emptySelectionShowsTheTotal", words,
                 {.wordCount = 1, .selectionWordCount = 0, .selectionCharacterCount = 0},
                 QStringLiteral("1 word")},
        TextCase{"absentSelectionShowsTheTotalWords", words, {.wordCount = 7, .characterCount = 30, .pageCount = 1},
                 QStringLiteral("7 words")},
        TextCase{"unknownMeasureReadsAsWords", QStringLiteral("sentences"),
                 {.wordCount = 2, .characterCount = 9, .pageCount = 1}, QStringLiteral("2 words")},
        TextCase{"noMeasureReadsAsWords", QString(), {.wordCount = 1}, QStringLiteral("1 word")},
        TextCase{"oneCharacterHasNoSingular", characters, {.characterCount = 1}, QStringLiteral("1 chars")},
        TextCase{"charactersAreGrouped", characters, {.characterCount = 12345}, QStringLiteral("12,345 chars")},
        TextCase{"selectedCharactersComeBeforeTheTotal", characters,
                 {.characterCount = 1200, .selectionWordCount = 0, .selectionCharacterCount = 3},
                 QStringLiteral("3 / 1,200 chars")},
        TextCase{"absentSelectionShowsTheTotalCharacters", characters, {.wordCount = 7, .characterCount = 30},
                 QStringLiteral("30 chars")},
        TextCase{"onePageIsSingular", pages, {.pageCount = 1}, QStringLiteral("1 page")},
        TextCase{"pagesAreNeverGrouped", pages, {.pageCount = 1200}, QStringLiteral("1200 pages")},
        TextCase{"oneSelectedPageOfOneStaysPlural", pages,
                 {.pageCount = 1, .selectionWordCount = 3, .selectionCharacterCount = 15, .selectionPageCount = 1},
                 QStringLiteral("1 / 1 pages")},
        TextCase{"selectedPagesAreNeverGrouped", pages,
                 {.pageCount = 1200, .selectionWordCount = 2000, .selectionPageCount = 1100},
                 QStringLiteral("1100 / 1200 pages")},
        TextCase{"selectionWithoutWordsOrCharactersShowsTheTotalPages", pages,
                 {.pageCount = 3, .selectionWordCount = 0, .selectionCharacterCount = 0, .selectionPageCount = 1},
                 QStringLiteral("3 pages")},
        TextCase{"absentSelectionPagesShowTheTotal", pages,
                 {.pageCount = 3, .selectionWordCount = 5, .selectionCharacterCount = 20},
                 QStringLiteral("3 pages")}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// Words lead to characters, characters to pages and pages back to words. An unknown or empty
// measure moves on to characters, since it was being shown as words.
TEST(WordCountBadgeText, ClicksCycleThroughTheMeasures)
{
    const struct
    {
        QString measure;
        QString next;
    } cases[] = {
        {words, characters},
        {characters, pages},
        {pages, words},
        {QStringLiteral("sentences"), characters},
        {QString(), characters},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WordCountBadgeText::nextMeasure(c.measure), c.next) << c.measure.toStdString();
}
} // namespace
