/*
 * Checks how text becomes counts of words, characters and pages, largely through tables of named
 * rows whose names SCOPED_TRACE adds to a failure. The stripping and table helpers are static and
 * called directly, while statistics and page sizes go through a service built on a settings file
 * of its own. Tests write page settings to those defaults and expect the same service to follow
 * the change. Stripping works in stages, so many expected texts depend on what an earlier stage
 * has already taken away.
 */
#include "app/state/WordCountService.h"
#include "platform/UserDefaults.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <iterator>

#include <limits>

namespace {
// Spaces go only between the words, so the text holds exactly count words: 3 gives "word word
// word" and 0 gives an empty text.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word"));
    return list.join(u' ');
}
} // namespace

class WordCountTest : public ::testing::Test
{
protected:
    WordCountStatistics statistics(const QString &text) { return runTask(service.calculateStatistics(text)); }

    // An invalid QVariant removes its key instead of storing an empty value. All four keys are set
    // or removed on each call, so nothing from the previous row of a table leaks into the next.
    void setPageSettings(const QVariant &name, const QVariant &useCustom, const QVariant &width, const QVariant &height)
    {
        const QList<std::pair<QString, QVariant>> settings{{WordCountService::pageSizeKey, name},
                                                           {WordCountService::useCustomSizeKey, useCustom},
                                                           {WordCountService::customWidthKey, width},
                                                           {WordCountService::customHeightKey, height}};
        for (const auto &[key, value] : settings) {
            if (value.isValid())
                defaults.setValue(key, value);
            else
                defaults.remove(key);
        }
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // defaults take their path from it, and the defaults before the service that reads them.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
    WordCountService service{defaults};
};

TEST_F(WordCountTest, countsWordsAndUserPerceivedCharacters)
{
    const struct
    {
        const char *name;
        QString text;
        // Words, characters without white space, then pages. "hello \nworld" gives 2 words and 5 +
        // 5 characters on 1 page. A character is a whole grapheme cluster: in the flags row the
        // girl and two flags make 3, then one flag and a lone half make 2, together 5.
        WordCountStatistics expected;
    } cases[] = {
        {"empty", "", {0, 0, 0}},
        {"blank", "  \n \t\n", {0, 0, 0}},
        {"two words", "hello \nworld", {2, 10, 1}},
        {"unicode spaces separate words", "one\u00A0two\u2003three\u3000four", {4, 15, 1}},
        {"emoji and combining marks are one character each", "café 👍🏽 e\u0301 👨‍👩‍👧 🇩🇪", {5, 8, 1}},
        {"flags pair up after an emoji", "👧🇩🇪🇫🇷 🇩🇪🇫", {2, 5, 1}},
        {"İ and CJK", "İstanbul 東京", {2, 10, 1}},
        {"every other Unicode separator", "a\u0085b\u1680c\u200Ad\u2028e\u2029f\u202Fg\u205Fh", {8, 8, 1}},
        {"zero-width space and hyphen are no separators", "a\u200Bb x\u2010y", {2, 6, 1}},
        {"Greek, Cyrillic and kana", "Ελλάδα русский かなカナ", {3, 17, 1}},
        {"combining marks after Cyrillic and kana", "и\u0306 か\u3099", {2, 2, 1}},
        {"equations count their TeX", "$$\nx^2\n$$", {3, 7, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statistics(c.text), c.expected);
    }
}

TEST_F(WordCountTest, stripsWhatAReaderDoesNotCount)
{
    // A plain code block may not contain a backtick, but a chart block may. In "a ```x `y` ``` b
    // ```z``` c" the first fence therefore finds no end, "``` b ```" is what goes, and dropping
    // the remaining backticks gives "a x y z c". In the same way "```chart ``` ```image x" loses
    // the stretch between its second and third fence.
    const struct
    {
        const char *name;
        QString text;
        // Images go before links. "[f ![g](h) i](j)" first becomes "[f  i](j)" and then "f  i",
        // with both spaces kept. An image's text ends at the first closing bracket, so "![a
        // [b](c)" is taken as one image and " d](e)" stays behind.
        QString counted;
    } cases[] = {
        {"bold, italics, strike-through and code", "**bold** *it* _em_ ~~gone~~ `code`", "bold it em gone code"},
        {"link keeps its text", "see [the site](https://example.com) now", "see the site now"},
        {"image counts nothing", "before ![alt text](img.png) after", "before  after"},
        {"heading marker and its spaces", "## Title\n# Other\ntext # not a heading", "Title\nOther\ntext # not a heading"},
        {"heading marker before a Unicode space", "#\u2003Title", "Title"},
        {"KVML table block", "a\n```korvex-table\n---\nid: 1\n---\n| x | y |\n```\nb", "a\n\nb"},
        {"chart block with backticks inside", "a ```chart `x` ``` b", "a  b"},
        {"image block", "a ```image\nurl\n``` b", "a  b"},
        {"code fence", "a\n```\nlet x = 1\n```\nb", "a\n\nb"},
        {"emphasis needs no space inside", "* not emphasis * and *yes*", "* not emphasis * and yes"},
        {"no emphasis before a Unicode space", "*word\u00A0* x", "*word\u00A0* x"},
        {"equation stays", "$$x^2$$", "$$x^2$$"},
        {"a code block closes only at three backticks", "a ```x `y` ``` b ```z``` c", "a x y z c"},
        {"four backticks open and close a block", "````a```` b", " b"},
        {"a chart tag is no code block, the fence after it opens one", "```chart ``` ```image x", "chart image x"},
        {"links inside and around images", "![a [b](c) d](e) [f ![g](h) i](j)", " d](e) f  i"},
        {"a link needs its text and target, an image its target", "[](x) [a]() ![](p.png)", "[](x) [a]() "},
        {"a heading marker takes the blank lines after it, seven marks are none", "# \n\n  ## b\n####### c",
         "## b\n####### c"},
        {"emphasis across a line; mixed or doubled marks stay", "*a\nb* _c*_ __d_ x*y*z", "a\nb _c*_ d_ xyz"},
        {"separator rows dropped with their line breaks", "|---|\n| a |\n|---|", "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordCountService::stripMarkdown(c.text), c.counted);
    }
}

TEST_F(WordCountTest, marksAndBlocksAreFoundWhereverTheyStandInTheText)
{
    // The same marks and blocks after ever longer words, so that each stands at every place of the stretches the
    // search takes at once, the last of them ending the text.
    const QString marked = QStringLiteral("**b** ```\nc\n``` ~~d~~ __e__ ```chart x``` ![i](p) [l](t) *f* **g**");
    // Removed blocks and images leave the spaces on both sides: two after b for the code block,
    // three after e for the chart block and the image.
    const QString counted = QStringLiteral("b  d e   l f g");
    // Length 0 still puts one space in front, so the marks start at offsets 1 to 25.
    for (int length = 0; length <= 24; ++length) {
        SCOPED_TRACE(length);
        const QString before = QString(length, u'a') + u' ';
        EXPECT_EQ(WordCountService::stripMarkdown(before + marked), before + counted);
    }
}

TEST_F(WordCountTest, textThatIsNotValidUtf16KeepsItsLinksWhereverTheBrokenPairIs)
{
    // Random texts of letters, spaces, backticks, surrogate pairs and lone halves, long enough to span several of the
    // chunks the validity check takes at once, with a link after them: it counts as its text only in valid text.
    const QChar pieces[] = {u'a', u' ', u'\n', u'`', QChar(0xD83D), QChar(0xDE00)};
    // The fixed seed gives the same texts on each run, so the round number printed with a failure
    // is enough to find its text again.
    QRandomGenerator random(5);
    for (int round = 0; round < 20'000; ++round) {
        QString text;
        const int length = int(random.bounded(100));
        for (int i = 0; i < length; ++i) {
            // Whole pairs are added on purpose now and then, since the single halves below form
            // one only when they happen to meet in the right order.
            if (random.bounded(8) == 0)
                text += QStringLiteral("\U0001F600");
            else
                text += pieces[random.bounded(int(std::size(pieces)))];
        }
        // Backticks are expected to go whether or not the text is valid; only the link differs.
        const QString plain = QString(text).remove(u'`');
        // Validity is asked of the finished text, because a high half followed by a low half from
        // separate steps is a valid pair after all.
        const QString expected =
            plain + (QStringView(text).isValidUtf16() ? QStringLiteral(" w") : QStringLiteral(" [w](t)"));
        ASSERT_EQ(WordCountService::stripMarkdown(text + QStringLiteral(" [w](t)")), expected) << round;
    }
}

TEST_F(WordCountTest, inlineMarksGoInTurnEachFromWhatTheOneBeforeLeft)
{
    // Bold, then underscore bold, then strike-through, then single emphasis, then code marks, then heading markers:
    // a mark that only meets its pair once those before it are gone goes too, one that meets it later stays.
    const struct
    {
        const char *name;
        QString text;
        // Traced for "~__~ ~**~": bold goes first and leaves "~__~ ~~", underscore bold leaves "~~
        // ~~", and strike-through then leaves the single space. In "*~~* _~~_" the tildes go after
        // both bold stages, so the "**" and "__" they leave behind are no longer looked for.
        QString left;
    } cases[] = {
        {"doubled marks pair left to right, an odd one stays", "***a*** ~~~", "a ~"},
        {"bold gone joins underscores", "_**_ a", " a"},
        {"underscores gone join tildes", "~__~ ~**~", " "},
        {"tildes gone do not join the marks before them", "*~~* _~~_", "** __"},
        {"emphasis before code marks", "*`*a*", "a*"},
        {"code marks gone make a heading marker", "`# a", "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordCountService::stripInlineMarks(c.text), c.left);
    }
}

TEST_F(WordCountTest, flattensTableRowsAndDropsSeparatorRows)
{
    const struct
    {
        const char *name;
        QString text;
        // Cells are trimmed and joined by one space, empty ones included: "| a | | | b |" has four
        // cells and so three spaces between a and b. A row counts only if it both starts and ends
        // with a bar, apart from spaces around it. A separator row goes together with its line
        // break.
        QString flattened;
    } cases[] = {
        {"cells joined by spaces", "| Name | Age |\n|:---|---:|\n| Ann | 30 |", "Name Age\nAnn 30"},
        {"empty cells kept", "| a | | | b |", "a   b"},
        {"indented row", "  | a | b |  ", "a b"},
        {"row with a dash and a letter stays", "| - a |", "- a"},
        {"separator with a non-Latin letter stays", "| -é |", "-é"},
        {"not a table line", "  text | with bar  ", "  text | with bar  "},
        {"open row kept untouched", "| a | b", "| a | b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordCountService::flattenTables(c.text), c.flattened);
    }
}

TEST_F(WordCountTest, wordsPerPageFollowsThePageSettings)
{
    // An invalid QVariant, which setPageSettings takes as a key to remove.
    const QVariant none;
    const struct
    {
        const char *name;
        QVariant pageSize;
        QVariant useCustom;
        QVariant width;
        QVariant height;
        // The custom size applies only when it is switched on and both sides are present and
        // positive; otherwise the named size decides, and A4 stands in for a missing or unknown
        // name. The result stays between 100 and the largest qint64, even for sides of 1e300
        // inches.
        qint64 wordsPerPage;
    } cases[] = {
        {"nothing stored: A4", none, none, none, none, 535},
        {"Letter", "Letter", none, none, none, 515},
        {"Legal", "Legal", none, none, none, 687},
        {"unknown name: A4", "Tabloid", none, none, none, 535},
        {"custom without a size: the named size", "Letter", true, none, none, 515},
        {"custom with one size only", "Legal", true, 8.5, none, 687},
        {"custom switched off", "Legal", false, 8.5, 11.0, 687},
        {"custom letter", "A4", true, 8.5, 11.0, 515},
        {"custom 1 by 1 inch: the floor", "A4", true, 1.0, 1.0, 100},
        {"custom negative: the named size", "Letter", true, -8.5, 11.0, 515},
        {"custom beyond 64 bits", "A4", true, 1e300, 1e300, std::numeric_limits<qint64>::max()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setPageSettings(c.pageSize, c.useCustom, c.width, c.height);
        EXPECT_EQ(service.wordsPerPage(), c.wordsPerPage);
    }
}

TEST_F(WordCountTest, pagesRoundUpAndFollowASettingsChange)
{
    EXPECT_EQ(service.pageSizeInPoints(), QSizeF(595.28, 841.89));
    // A4 takes 535 words, so the 536th starts a second page.
    EXPECT_EQ(statistics(words(535)).pageCount, 1);
    EXPECT_EQ(statistics(words(536)).pageCount, 2);
    EXPECT_EQ(service.pageCount(0), 0);
    EXPECT_EQ(service.pageCount(-3), 0);

    defaults.setValue(WordCountService::pageSizeKey, QStringLiteral("Letter"));
    // 1000 words at 515 a page are 1.94 pages, rounded up to 2.
    EXPECT_EQ(statistics(words(1000)).pageCount, 2);

    defaults.setValue(WordCountService::useCustomSizeKey, true);
    defaults.setValue(WordCountService::customWidthKey, 1e300);
    defaults.setValue(WordCountService::customHeightKey, 1e300);
    // Both the words and the words per page are the largest qint64 here. Rounding up by adding the
    // divisor less one before dividing would overflow, while the right answer is 1.
    EXPECT_EQ(service.pageCount(std::numeric_limits<qint64>::max()), 1);
}
