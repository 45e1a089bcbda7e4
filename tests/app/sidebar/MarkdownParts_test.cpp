// Cutting an assistant message at its code fences, and the inline markdown of its running text.
#include "app/sidebar/InlineMarkdown.h"
#include "app/sidebar/MarkdownParts.h"

#include "support/TestSupport.h"

#include <QTextDocument>

namespace {
// Checks two stages of showing an assistant message: cutting it into running text and fenced code
// blocks, then reading the inline markdown of the text into styled runs and HTML. A table pairs
// inputs with the expected parts, which two small helpers build, and one parameterized test
// compares them position by position. The inline tests address runs by index, so their inputs fix
// how many runs there must be. The last tests send runs on to HTML and ask which link targets may
// open. The tests share no state and need no order.
MarkdownPart text(const char16_t *content)
{
    return MarkdownPart::runningText(QString::fromUtf16(content));
}

// A missing language is std::nullopt, not an empty string, and the comparison below tells the two
// apart. The content is read up to its terminating zero, so it can't hold a zero character itself.
MarkdownPart code(std::optional<QString> language, const char16_t *content)
{
    return MarkdownPart::codeBlock(std::move(language), QString::fromUtf16(content));
}

struct PartsCase
{
    const char *name;
    QString input;
    QList<MarkdownPart> parts;
    // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in its
    // messages; without it the struct would appear as raw bytes.
    friend void PrintTo(const PartsCase &c, std::ostream *out) { *out << c.name; }
};

class ParseParts : public ::testing::TestWithParam<PartsCase>
{
};

TEST_P(ParseParts, CutsTheTextAtItsFences)
{
    const QList<MarkdownPart> parts = parseParts(GetParam().input);
    // An assertion, not an expectation: it ends the test before the loop could index past the
    // shorter list.
    ASSERT_EQ(parts.size(), GetParam().parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].kind, GetParam().parts[i].kind) << i;
        EXPECT_EQ(parts[i].text, GetParam().parts[i].text) << i;
        EXPECT_EQ(parts[i].language, GetParam().parts[i].language) << i;
    }
}

// The rows fix the edges of the cut. A closed block loses the line breaks at its ends, so a, blank
// line, b between blank lines stays "a\n\nb", while a block left open keeps its last one: "x\n".
// An open block with no code yields no part, but a closed empty one does. Four backticks read as a
// fence of three with the language "`".
INSTANTIATE_TEST_SUITE_P(
    , ParseParts,
    ::testing::Values(
        PartsCase{"textCodeText", QStringLiteral("Intro\n```json\n{\"a\": 1}\n```\nDone"),
                  {text(u"Intro"), code(QStringLiteral("json"), u"{\"a\": 1}"), text(u"Done")}},
        PartsCase{"fenceOfSpacesHasNoLanguage", QStringLiteral("```   \nx\n```"), {code(std::nullopt, u"x")}},
        PartsCase{"languageTrimmedOfTabs", QStringLiteral("```\tswift \t\nlet a = 1\n```"),
                  {code(QStringLiteral("swift"), u"let a = 1")}},
        PartsCase{"emptyBlockIsStillABlock", QStringLiteral("```\n```"), {code(std::nullopt, u"")}},
        PartsCase{"openBlockKeepsItsTrailingLineFeed", QStringLiteral("```\nx\n"), {code(std::nullopt, u"x\n")}},
        PartsCase{"openBlockWithoutCodeAddsNothing", QStringLiteral("Before\n```py"), {text(u"Before")}},
        PartsCase{"emptyTextHasNoParts", QString(), {}},
        PartsCase{"indentedFenceIsText", QStringLiteral("  ```\ncode"), {text(u"  ```\ncode")}},
        PartsCase{"blankLinesAtTheStartVanish", QStringLiteral("\n\nHello\n\nworld\n\n"), {text(u"Hello\n\nworld")}},
        PartsCase{"blankLinesInsideABlockAreTrimmedAtItsEnds", QStringLiteral("```\n\na\n\nb\n\n```"),
                  {code(std::nullopt, u"a\n\nb")}},
        PartsCase{"charactersAfterAClosingFenceAreIgnored", QStringLiteral("```\na\n``` trailing\nnext"),
                  {code(std::nullopt, u"a"), text(u"next")}},
        PartsCase{"fourBackticksOpenABlockWithLanguageBacktick", QStringLiteral("````\na\n```"),
                  {code(QStringLiteral("`"), u"a")}},
        PartsCase{"carriageReturnsAreTrimmedAsLineBreaks", QStringLiteral("a\r\n```\r\nb\r\n```"),
                  {text(u"a"), code(std::nullopt, u"b")}}),
    [](const auto &info) { return std::string(info.param.name); });

// Sets the text alone and leaves the other members at their defaults, which is how the tests below
// write down an unstyled run.
InlineRun run(const QString &content)
{
    InlineRun made;
    made.text = content;
    return made;
}

TEST(InlineMarkdown, StylesOnlyInlineSyntaxAndKeepsLineStructure)
{
    // Plain and styled runs alternate here: "# Heading\n- item ", "bold", " and ", "it", " with ",
    // "a*b", a single space and "gone". That makes eight, with the styled ones at the odd indexes.
    const QList<InlineRun> runs =
        InlineMarkdown::parse(QStringLiteral("# Heading\n- item **bold** and *it* with `a*b` ~~gone~~"));
    ASSERT_EQ(runs.size(), 8);
    EXPECT_EQ(runs[0], run(QStringLiteral("# Heading\n- item ")));
    EXPECT_EQ(runs[1].text, QStringLiteral("bold"));
    EXPECT_TRUE(runs[1].strong);
    EXPECT_TRUE(runs[3].emphasis);
    // The asterisk survives because the inside of a code span is not searched for emphasis.
    EXPECT_EQ(runs[5].text, QStringLiteral("a*b"));
    EXPECT_TRUE(runs[5].code);
    EXPECT_EQ(runs[7].text, QStringLiteral("gone"));
    EXPECT_TRUE(runs[7].strikethrough);
}

TEST(InlineMarkdown, UnmatchedAndSpacedMarkersStayText)
{
    // Each sample holds something close to a marker: asterisks between spaces, underscores inside
    // a word, an opener without its end, a link target with a space, a single tilde. One run equal
    // to the input shows that no character was dropped.
    for (const QString &plain : {QStringLiteral("2 * 3 * 4"), QStringLiteral("snake_case_name"),
                                 QStringLiteral("**open"), QStringLiteral("a ` b"), QStringLiteral("[no](link here)"),
                                 QStringLiteral("~single~")}) {
        const QList<InlineRun> runs = InlineMarkdown::parse(plain);
        ASSERT_EQ(runs.size(), 1) << plain.toStdString();
        EXPECT_EQ(runs[0], run(plain)) << plain.toStdString();
    }
}

TEST(InlineMarkdown, NestedStrongEmphasisEscapesAndLinks)
{
    // Three asterisks set both styles on one run instead of leaving an empty or split one.
    QList<InlineRun> runs = InlineMarkdown::parse(QStringLiteral("***both***"));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].strong && runs[0].emphasis);
    EXPECT_EQ(runs[0].text, QStringLiteral("both"));

    // The doubled backslashes are C++ spelling; the parser sees one before each asterisk and drops
    // it from the text.
    runs = InlineMarkdown::parse(QStringLiteral("\\*not emphasis\\*"));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], run(QStringLiteral("*not emphasis*")));

    // The five runs are "see ", "the ", "plan", " or " and the mail address. Strong text inside a
    // link splits its label, so both pieces must carry the target.
    runs = InlineMarkdown::parse(QStringLiteral("see [the **plan**](https://example.org/q3) or <mailto:a@b.org>"));
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs[1].text, QStringLiteral("the "));
    EXPECT_EQ(runs[1].link, QStringLiteral("https://example.org/q3"));
    EXPECT_TRUE(runs[2].strong);
    EXPECT_EQ(runs[2].link, QStringLiteral("https://example.org/q3"));
    EXPECT_EQ(runs[4].link, QStringLiteral("mailto:a@b.org"));
}

TEST(InlineMarkdown, HtmlShowsTheTextAsItStandsAndLinksOnlyOpenableTargets)
{
    // The script target ends at the first closing parenthesis, so the second one stays behind as
    // text; this is why "run)" is expected below.
    const QString source = QStringLiteral("<b>not bold</b> &amp; [run](javascript:alert(1)) [file](file:///etc/passwd) "
                                          "[web](https://example.org/a?b=1&c=\"2\")\n  indented");
    const QString html = InlineMarkdown::html(InlineMarkdown::parse(source));
    // Qt's own rich text reader turns the markup back into text, so the check is on what a reader
    // sees, not on how the HTML is written.
    QTextDocument document;
    document.setHtml(html);
    QString shown = document.toRawText();
    // toRawText gives line and paragraph separators as U+2028 and U+2029. Mapping both to a line
    // feed accepts either kind of break, while the indentation must still come back as ordinary
    // spaces.
    shown.replace(QChar(0x2028), u'\n').replace(QChar(0x2029), u'\n');
    EXPECT_EQ(shown, QStringLiteral("<b>not bold</b> &amp; run) file web\n  indented"));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript")));
    EXPECT_FALSE(html.contains(QStringLiteral("file://")));
    // The ampersand is escaped for HTML and the quotes are percent-encoded, as a bare quote would
    // end the attribute early.
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/a?b=1&amp;c=%222%22\"")));
}

TEST(InlineMarkdown, OnlyWebAndMailLinksOpen)
{
    EXPECT_TRUE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("https://example.org"))));
    // QUrl lowercases the scheme when it parses, so capitals make no difference.
    EXPECT_TRUE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("HTTP://example.org"))));
    EXPECT_TRUE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("mailto:someone@example.org"))));
    EXPECT_FALSE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("file:///home"))));
    EXPECT_FALSE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(InlineMarkdown::isOpenable(QUrl(QStringLiteral("relative/path"))));
}
} // namespace
