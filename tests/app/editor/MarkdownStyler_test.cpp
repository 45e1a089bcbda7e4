/*
 * Checks the styling of Markdown text as a list of spans, first rule by rule and then after edits.
 * The rule tests style a text for a given caret or selection and probe the attributes at a
 * position, since syntax is hidden or shown depending on where the caret is. The later tests
 * restyle only a range around an edit or a caret move, splice it into the earlier styling and
 * demand the same result as styling the whole text. They also keep an index of block marks up to
 * date across edits and compare it with a fresh scan.
 */
#include "app/editor/BlockMarkIndex.h"
#include "app/editor/MarkdownStyler.h"
#include "app/editor/RestyleRange.h"

#include "Models/EquationAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {
const QUuid idA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));

// Looks through the spans for the one that holds the position. A position that no span holds marks
// the test as failed and yields default attributes, so the caller goes on and may report more
// failures.
StyleAttributes attributesAt(const StyledText &styled, qint64 position)
{
    for (const StyleSpan &span : styled.spans) {
        if (span.range.contains(position))
            return span.attributes;
    }
    ADD_FAILURE() << "no span holds " << position;
    return {};
}

StyleContext caretAt(qint64 location, qreal zoom = 1.0)
{
    StyleContext context;
    context.selection = {location, 0};
    context.zoom = zoom;
    return context;
}

// Hidden syntax stays in the text, in a clear colour and a font of size 1 in points, so that it
// takes next to no room. With the body basis the same 1.0 would mean the full body size.
const StyleFont hiddenFont{StyleFont::Family::system, FontSizeBasis::points, 1.0};

bool hidden(const StyleAttributes &a)
{
    return a.foreground == StyleColor::clear && a.font == hiddenFont;
}

// The body basis keeps a hidden one-point marker from counting as bold. The size is not looked at,
// so a heading at 1.5 passes too and the heading cases test the size themselves.
bool bold(const StyleAttributes &a)
{
    return a.font.bold && !a.font.italic && a.font.basis == FontSizeBasis::body;
}

/// One probe: the character at `offset` within the first occurrence of `needle`, with the caret at `caret`
/// (-1: at the end of the text, on the last line).
struct RuleCase
{
    const char *name;
    QString text;
    qint64 caret;
    QString needle;
    // Counted from the start of the needle: in "a **strong** b" the needle "**" with offset 1
    // means position 3, the second star.
    qint64 offset;
    std::function<bool(const StyleAttributes &)> expect;
};

class StylingRules : public testing::TestWithParam<RuleCase>
{
};

TEST_P(StylingRules, CharacterCarriesExpectedStyle)
{
    const RuleCase &c = GetParam();
    // A negative caret goes to the end of the text: "# Title" with the trailing line has 18
    // characters, so the caret lands at 18, away from the heading.
    const qint64 caret = c.caret < 0 ? c.text.size() : c.caret;
    const StyledText styled = MarkdownStyler::style(c.text, caretAt(caret));
    const qint64 at = c.text.indexOf(c.needle);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(c.expect(attributesAt(styled, at + c.offset)));
}

const QString off = QStringLiteral("\n\nelsewhere"); // a trailing line that holds the caret

// With `off` appended and caret -1 the caret is on another line and syntax is hidden; with the
// caret on the probed line it shows, dimmed or plain. The start of the next line still counts as
// near: caret 8 in "# Title\nbody" keeps the heading's marker visible. Positions count UTF-16
// units, so an emoji takes two and the spans after it must allow for that.
INSTANTIATE_TEST_SUITE_P(
    Markdown, StylingRules,
    testing::Values(
        RuleCase{"heading_marker_hidden_off_caret_line", "# Title" + off, -1, "#", 0, hidden},
        RuleCase{"heading_space_hidden_off_caret_line", "# Title" + off, -1, "# ", 1, hidden},
        RuleCase{"heading_text_bold_at_1_5", "# Title" + off, -1, "Title", 0,
                 [](const StyleAttributes &a) { return bold(a) && a.font.size == 1.5; }},
        RuleCase{"heading_level_3_at_1_1", "### Small" + off, -1, "Small", 0,
                 [](const StyleAttributes &a) { return a.font.size == 1.1; }},
        RuleCase{"heading_marker_dim_on_caret_line", "# Title" + off, 3, "#", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::quaternaryLabel; }},
        RuleCase{"four_hashes_no_heading", "#### Deep" + off, -1, "Deep", 0,
                 [](const StyleAttributes &a) { return !a.font.bold; }},
        RuleCase{"lone_hash_heading_spans_next_line", "#\nNext line" + off, -1, "Next", 0,
                 [](const StyleAttributes &a) { return bold(a) && a.font.size == 1.5; }},
        RuleCase{"caret_at_next_line_start_keeps_heading_marker", QStringLiteral("# Title\nbody"), 8, "#", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::quaternaryLabel; }},
        RuleCase{"no_break_space_counts_as_heading_space", QStringLiteral("#\u00A0Title") + off, -1, "Title", 0,
                 [](const StyleAttributes &a) { return a.font.bold; }},
        RuleCase{"bold_markers_hidden", "a **strong** b" + off, -1, "**", 1, hidden},
        RuleCase{"bold_text_bold", "a **strong** b" + off, -1, "strong", 0, bold},
        RuleCase{"bold_markers_bold_on_caret_line", "a **strong** b" + off, 0, "**", 0,
                 [](const StyleAttributes &a) { return bold(a) && a.foreground == StyleColor::label; }},
        RuleCase{"empty_bold_pair_disappears", "x****y" + off, -1, "****", 2, hidden},
        RuleCase{"italic_text_italic", "an *em* word" + off, -1, "em", 0,
                 [](const StyleAttributes &a) { return a.font.italic && !a.font.bold; }},
        RuleCase{"italic_marker_hidden", "an *em* word" + off, -1, "*em", 0, hidden},
        RuleCase{"underline_text_underlined", "a ++line++ b" + off, -1, "line", 0,
                 [](const StyleAttributes &a) { return a.underline && !a.underlineColor; }},
        RuleCase{"underline_markers_not_underlined_on_caret_line", "a ++line++ b" + off, 0, "++", 0,
                 [](const StyleAttributes &a) { return !a.underline && a.foreground == StyleColor::label; }},
        RuleCase{"bullet_marker_bold_secondary", "  - item" + off, -1, "-", 0,
                 [](const StyleAttributes &a) {
                     return a.foreground == StyleColor::secondaryLabel && bold(a) && a.paragraph.headIndent == 30;
                 }},
        RuleCase{"bullet_item_indented", "+ item" + off, -1, "item", 0,
                 [](const StyleAttributes &a) {
                     // The first line starts at 10 and wrapped lines at 30, which sets them 20
                     // further in.
                     return a.paragraph.headIndent == 30 && a.paragraph.firstLineHeadIndent == 10;
                 }},
        RuleCase{"dash_before_letter_no_bullet", "-item" + off, -1, "-", 0,
                 [](const StyleAttributes &a) { return a.paragraph.headIndent == 0; }},
        RuleCase{"link_text_blue_underlined", "see [doc](notes/a.md) now" + off, -1, "doc", 0,
                 [](const StyleAttributes &a) {
                     // The link's range covers the whole syntax and not just its text: it starts
                     // at 4, after "see ", and its 17 characters run from "[" to ")".
                     return a.foreground == StyleColor::blue && a.underlineColor == StyleColor::blue
                         && a.linkURL == "notes/a.md" && a.linkRange == TextRange{4, 17};
                 }},
        RuleCase{"link_syntax_clear_and_kerned", "see [doc](notes/a.md) now" + off, -1, "notes", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::clear && a.kern == -100; }},
        RuleCase{"link_target_tertiary_on_caret_line", "see [doc](notes/a.md) now", 0, "notes", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::tertiaryLabel; }},
        RuleCase{"link_bracket_dim_on_caret_line", "see [doc](notes/a.md) now", 0, "](", 1,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::quaternaryLabel; }},
        RuleCase{"bare_url_any_case", "go HTTPS://Example.com/x now" + off, -1, "Example", 0,
                 [](const StyleAttributes &a) {
                     return a.foreground == StyleColor::blue && a.linkURL == "HTTPS://Example.com/x";
                 }},
        RuleCase{"bare_url_stops_at_no_break_space", QStringLiteral("www.a.com\u00A0tail") + off, -1, "tail", 0,
                 [](const StyleAttributes &a) { return a.linkURL.isEmpty(); }},
        RuleCase{"bare_url_keys_on_caret_line_without_colour", "www.a.com", 0, "a.com", 0,
                 [](const StyleAttributes &a) {
                     return a.linkURL == "www.a.com" && a.foreground == StyleColor::label && !a.underline;
                 }},
        RuleCase{"bare_url_inside_link_target_keeps_link", "[site](https://a.com/x) end" + off, -1, "a.com", 0,
                 [](const StyleAttributes &a) {
                     // The address could also match as a bare URL, but the enclosing link wins:
                     // the range is the 23 characters of the whole link, and the address stays
                     // clear instead of blue.
                     return a.linkURL == "https://a.com/x" && a.foreground == StyleColor::clear && !a.underline
                         && a.linkRange == TextRange{0, 23};
                 }},
        RuleCase{"bare_url_inside_link_closing_paren_hidden", "[site](https://a.com/x) end" + off, -1, ") end", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::clear && a.kern == -100; }},
        RuleCase{"inline_math_source_on_caret_line", "f $x^2$ g", 0, "x^2", 0,
                 [](const StyleAttributes &a) {
                     return a.foreground == StyleColor::teal && a.font.family == StyleFont::Family::monospaced;
                 }},
        RuleCase{"inline_math_dollar_dim_on_caret_line", "f $x^2$ g", 0, "$", 0,
                 [](const StyleAttributes &a) { return a.foreground == StyleColor::quaternaryLabel; }},
        RuleCase{"emoji_before_bold_keeps_utf16_positions", QStringLiteral("\U0001F600 **b**") + off, -1, "b**",
                 0, bold},
        RuleCase{"lone_surrogate_does_not_stop_styling", QStringLiteral("x") + QChar(0xD83D) + "\n# Title" + off, -1,
                 "Title", 0, bold},
        RuleCase{"combining_mark_inside_italic", QStringLiteral("*e\u0301t\u00E9*") + off, -1, "\u0301", 0,
                 [](const StyleAttributes &a) { return a.font.italic; }}),
    [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST(MarkdownStyler, SpansCoverTheTextInOrder)
{
    const QString text = QStringLiteral("# T\n\n**b** *i* ++u++ [l](x) www.a.b $m$\n- item\n\U0001F600");
    const StyledText styled = MarkdownStyler::style(text, caretAt(0));
    // Each span must begin where the last one ended and hold at least one character, which rules
    // out gaps, overlaps and empty spans. attributesAt() relies on this to find a span for a
    // position in the text.
    qint64 next = 0;
    for (const StyleSpan &span : styled.spans) {
        EXPECT_EQ(span.range.location, next);
        EXPECT_GT(span.range.length, 0);
        next = span.range.end();
    }
    EXPECT_EQ(next, text.size());
}

TEST(MarkdownStyler, ZoomScalesBodyAndHeadings)
{
    const QString text = QStringLiteral("# Head\nbody");
    const StyledText styled = MarkdownStyler::style(text, caretAt(text.size(), 1.5));
    EXPECT_DOUBLE_EQ(attributesAt(styled, text.indexOf("body")).font.size, 1.5);
    // A first-level heading is 1.5 times the body, so at zoom 1.5 it comes to 2.25.
    EXPECT_DOUBLE_EQ(attributesAt(styled, text.indexOf("Head")).font.size, 1.5 * 1.5);
}

TEST(MarkdownStyler, SelectionOverThreeLinesShowsTheirMarkers)
{
    const QString text = QStringLiteral("**a**\n**b**\n**c**\n**d**");
    StyleContext context;
    // Each line takes six characters with its break, so the selection from 2 to 14 starts in the
    // first line and ends in the third, while the fourth starts at 18.
    context.selection = {2, 12};
    const StyledText styled = MarkdownStyler::style(text, context);
    for (const char *line : {"**a", "**b", "**c"})
        EXPECT_FALSE(hidden(attributesAt(styled, text.indexOf(line)))) << line;
    EXPECT_TRUE(hidden(attributesAt(styled, text.indexOf("**d"))));
}

TEST(MarkdownStyler, InlineMathEntriesSkipDisplayMathAndLineBreaks)
{
    const QString text = QStringLiteral("a $x$ and $y$\n$$z$$ and $p\nq$");
    const StyledText styled = MarkdownStyler::style(text, caretAt(text.size()));
    ASSERT_EQ(styled.inlineMath.size(), 2);
    // The key joins start and length; the range {2, 3} takes in the dollar signs and {3, 1} is the
    // TeX alone.
    EXPECT_EQ(styled.inlineMath[0], (InlineMath{"2_3", "x", {2, 3}, {3, 1}, false}));
    EXPECT_EQ(styled.inlineMath[1].key, "10_3");
}

TEST(MarkdownStyler, SuggestionsMarkEveryOccurrenceInAnyCase)
{
    const QString text = QStringLiteral("Teh cat. teh dog. TEH end.");
    StyleContext context = caretAt(0);
    context.suggestions = {{idA, QStringLiteral("teh"), StyleColor::orange}};
    const StyledText styled = MarkdownStyler::style(text, context);
    // The three spellings start at 0, 9 and 18; position 4, in "cat", must carry no suggestion.
    for (qint64 at : {0, 9, 18}) {
        const StyleAttributes a = attributesAt(styled, at);
        EXPECT_EQ(a.background, (Highlight{StyleColor::orange, 0.25})) << at;
        EXPECT_EQ(a.underlineColor, StyleColor::orange);
        EXPECT_EQ(a.suggestionId, "11111111-1111-4111-8111-111111111111");
    }
    EXPECT_TRUE(attributesAt(styled, 4).suggestionId.isEmpty());
}

TEST(MarkdownStyler, InlineDiffsStrikeOnlyValidMatchingRanges)
{
    const QString text = QStringLiteral("keep drop this");
    const DocumentDiff diff(idA, idA, QString(), QStringLiteral("drop"), QString(), QString());
    struct Row
    {
        const char *name;
        InlineDiff diff;
        bool struck;
    };
    // Only {5, 4} holds "drop". {0, 4} holds "keep", as if the text had moved since the diff was
    // made, and {12, 4} would end at 16 in a text of 14 characters; its start still lies in the
    // text, so the probe below finds a span.
    const Row rows[] = {
        {"valid", InlineDiff(idA, diff, {5, 4}, true), true},
        {"not valid", InlineDiff(idA, diff, {5, 4}, false), false},
        {"text moved", InlineDiff(idA, diff, {0, 4}, true), false},
        {"beyond the text", InlineDiff(idA, diff, {12, 4}, true), false},
    };
    for (const Row &row : rows) {
        StyleContext context = caretAt(0);
        context.inlineDiffs = {row.diff};
        const StyleAttributes a = attributesAt(MarkdownStyler::style(text, context), row.diff.originalRange.location);
        EXPECT_EQ(a.strikethrough, row.struck) << row.name;
        EXPECT_EQ(a.diffType, row.struck ? "deletion" : "") << row.name;
    }
}

QString tableOfRows(int rows)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(rows, 2);
    table.id = idA;
    return table.kvmlBlock();
}

TEST(MarkdownStyler, BlockPlaceholdersReserveTheirHeight)
{
    struct Row
    {
        const char *name;
        QString block;
        BlockType kind;
        qreal height;
    };
    const Row rows[] = {
        {"table of 3 rows", tableOfRows(3), BlockType::table, 168},
        {"table of 2 rows at the minimum", tableOfRows(2), BlockType::table, 150},
        {"chart", QStringLiteral("```korvex-chart\n---\nid: x\n---\n```"), BlockType::chart, 300},
    };
    for (const Row &row : rows) {
        const QString text = "intro\n\n" + row.block + "\n\nafter";
        const StyledText styled = MarkdownStyler::style(text, caretAt(0));
        const StyleAttributes a = attributesAt(styled, 7);
        ASSERT_TRUE(a.placeholder) << row.name;
        EXPECT_EQ(*a.placeholder, (BlockPlaceholder{row.kind, row.height})) << row.name;
        EXPECT_EQ(a.foreground, StyleColor::clear);
        // The height is shared out over the block's lines, so that the hidden source adds up to
        // the room reserved: the chart has four breaks and thus five lines of 300 / 5 = 60.
        EXPECT_DOUBLE_EQ(*a.paragraph.fixedLineHeight, row.height / (row.block.count('\n') + 1)) << row.name;
        EXPECT_FALSE(attributesAt(styled, text.indexOf("after")).placeholder) << row.name;
    }
}

TEST(MarkdownStyler, EquationBlockShowsSourceWhileTheCaretIsInIt)
{
    const QString text = QStringLiteral("a\n$$\nx^2\n$$\nb");
    const qint64 blockEnd = text.indexOf("\nb");
    struct Row
    {
        qint64 caret;
        bool source;
    };
    // The block runs from 2 to 11 and both ends count as inside: caret 11, right after the closing
    // signs, shows the source, and 12, at the start of "b", brings back the placeholder. The probe
    // at 6 is the "^".
    for (const Row row : {Row{2, true}, Row{blockEnd, true}, Row{blockEnd + 1, false}}) {
        const StyleAttributes a = attributesAt(MarkdownStyler::style(text, caretAt(row.caret)), 6);
        EXPECT_EQ(a.font.family == StyleFont::Family::monospaced, row.source) << row.caret;
        EXPECT_EQ(a.foreground, row.source ? StyleColor::secondaryLabel : StyleColor::clear) << row.caret;
        EXPECT_EQ(a.placeholder.has_value(), !row.source) << row.caret;
    }
}

// --- Restyling only what an edit can change ---

QString generatedDocument(std::mt19937 &random, int paragraphs)
{
    // Unfinished pieces such as "[open" and "close](t)" can join into one construct across lines,
    // and equations and tables span several, so an edit in one place can change the styling of
    // another.
    const QStringList pieces = {
        "# Heading", "## Sub", "plain words here", "**bold** and *it*", "++under++", "[link](a/b.md)",
        "see https://x.org/p", "$e=mc^2$", "- item", "  * nested", "\U0001F600 e\u0301", "$$\nx+y\n$$",
        tableOfRows(2), "[open", "close](t)", "#", "-", "",
    };
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += pieces[random() % pieces.size()] + (random() % 3 ? "\n" : "\n\n");
    return text;
}

/// Where two stylings part, for a readable failure.
std::string firstDifference(const StyledText &a, const StyledText &b)
{
    for (qsizetype i = 0; i < std::min(a.spans.size(), b.spans.size()); ++i) {
        // Only positions are reported, so two equal ranges in the message mean that the attributes
        // differ.
        if (!(a.spans[i] == b.spans[i]))
            return "span " + std::to_string(i) + " at " + std::to_string(a.spans[i].range.location) + "+"
                + std::to_string(a.spans[i].range.length) + " vs " + std::to_string(b.spans[i].range.location) + "+"
                + std::to_string(b.spans[i].range.length);
    }
    if (a.spans.size() != b.spans.size())
        return "span counts " + std::to_string(a.spans.size()) + " vs " + std::to_string(b.spans.size());
    // Reached when all spans agree; as the caller found the stylings unequal, the formulas are
    // what is left to name.
    return "inline formulas";
}

TEST(RestyleRange, RestylingTheRangeOfAnEditEqualsStylingTheWholeText)
{
    // The fixed seed makes each run go through the same documents and edits, so a round named in a
    // failure can be repeated.
    std::mt19937 random(7);
    const QStringList typed = {"a", " ", "\n", "#", "*", "**", "+", "[", "]", "(", ")", "$", "$$", "`", "-",
                               "https://", "\U0001F600", "\n\n", ""};
    for (int round = 0; round < 2000; ++round) {
        const QString before = generatedDocument(random, 12);
        const qint64 location = random() % (before.size() + 1);
        // About one edit in four may remove up to 11 characters, cut short at the end of the text;
        // the others only insert. With an empty replacement and nothing removed the edit changes
        // nothing, which has to work too.
        const qint64 removed = std::min<qint64>(random() % 4 == 0 ? random() % 12 : 0, before.size() - location);
        const TextEdit edit{{location, removed}, typed[random() % typed.size()]};
        const QString after = edit.appliedTo(before);
        const StyledText old = MarkdownStyler::style(before, caretAt(location));
        const StyleContext context = caretAt(edit.caretAfter());

        // Two things change at once: the text, and the line whose syntax the caret shows. Both
        // ranges are in positions of the new text; the old caret keeps its number there because it
        // stood at the edit's start.
        const TextRange range = RestyleRange::united(
            RestyleRange::afterEdit(before, edit, after),
            RestyleRange::afterSelectionChange(after, {location, 0}, {edit.caretAfter(), 0}));
        // Only the range is styled anew; what lies outside it comes from the old styling, moved by
        // the edit's change in length where it follows the edit.
        const StyledText incremental =
            RestyleRange::spliced(old, edit, range, MarkdownStyler::styleRange(after, context, range));
        const StyledText full = MarkdownStyler::style(after, context);
        ASSERT_TRUE(incremental == full)
            << firstDifference(incremental, full) << " in range " << range.location << "+" << range.length
            << "\nround " << round << " edit at " << location << " removing " << removed << " inserting "
            << edit.replacement.toStdString() << "\nbefore:\n" << before.toStdString();
    }
}

/// A styling restyled where the caret moves from one place to another, spliced like an edit that changes nothing.
StyledText afterCaretMove(const StyledText &styled, const QString &text, qint64 from, qint64 to)
{
    // The range has to cover the lines the caret leaves as well as those it enters, since both
    // change what they show of their syntax.
    const TextRange range = RestyleRange::afterSelectionChange(text, {from, 0}, {to, 0});
    return RestyleRange::spliced(styled, TextEdit{}, range, MarkdownStyler::styleRange(text, caretAt(to), range));
}

TEST(RestyleRange, ASeriesOfCaretMovesAndEditsWithKeptBlockMarksRestylesAsTheWholeText)
{
    std::mt19937 random(11);
    const QStringList typed = {"a", " ", "\n", "*", "[", "](x)", "$", "$$", "$$\n", "`", "```", "```korvex-table",
                               "```korvex-chart\n", "\U0001F600", "\n\n", ""};
    for (int document = 0; document < 40; ++document) {
        QString before = generatedDocument(random, 12);
        // Built once for each document and from then on only updated, so a mark missed in one step
        // would carry over into the next; the same holds for the styling kept beside it.
        BlockMarkIndex marks(before);
        StyledText styled = MarkdownStyler::style(before, caretAt(0));
        qint64 caret = 0;
        for (int step = 0; step < 40; ++step) {
            const qint64 location = random() % (before.size() + 1);
            styled = afterCaretMove(styled, before, caret, location);
            ASSERT_TRUE(styled == MarkdownStyler::style(before, caretAt(location)))
                << "caret moved from " << caret << " to " << location << "\ndocument " << document << " step " << step
                << "\ntext:\n" << before.toStdString();

            const qint64 removed = std::min<qint64>(random() % 4 == 0 ? random() % 20 : 0, before.size() - location);
            const TextEdit edit{{location, removed}, typed[random() % typed.size()]};
            const QString after = edit.appliedTo(before);
            // Kept from before the update, because afterEdit() takes the marks of the old text
            // together with those of the new.
            const QList<BlockMark> marksBefore = marks.marks();
            marks.update(before, edit, after);
            ASSERT_EQ(marks.marks(), blockMarks(after)) << "document " << document << " step " << step;

            // The caret before the edit, as the edit's start or moved with the text past the insertion.
            const qint64 caretBefore = step % 2 ? location : location + (removed ? 0 : edit.replacement.size());
            const StyleContext context = caretAt(edit.caretAfter());
            // Both ways of stating the old caret must give a large enough range: with "](x)"
            // inserted at 10 and nothing removed, it is 10 on odd steps and 14 on even ones.
            const TextRange range = RestyleRange::united(
                RestyleRange::afterEdit(before, edit, after, marksBefore, marks.marks()),
                RestyleRange::afterSelectionChange(after, {caretBefore, 0}, context.selection, marks.marks()));
            styled = RestyleRange::spliced(styled, edit, range,
                                           MarkdownStyler::styleRange(after, context, range, marks.marks()));
            const StyledText full = MarkdownStyler::style(after, context);
            ASSERT_TRUE(styled == full) << firstDifference(styled, full) << " in range " << range.location << "+"
                                        << range.length << "\ndocument " << document << " step " << step
                                        << "\nafter:\n" << after.toStdString();
            // The spliced styling, not the whole one, goes into the next step, so small errors
            // would add up and show.
            before = after;
            caret = edit.caretAfter();
        }
    }
}

TEST(RestyleRange, MovingTheCaretRestylesTheLinesItLeavesAndEnters)
{
    const QString text = QStringLiteral("# Head\n**a**\n**b**\nplain\n");
    struct Row
    {
        const char *name;
        qint64 from;
        qint64 to;
    };
    // These are 7, 13 and 19. A caret at the start of a line can also keep the line above showing
    // its markers, so leaving 13 may change the line of "**a**" as well as that of "**b**".
    const qint64 a = text.indexOf("**a"), b = text.indexOf("**b"), plain = text.indexOf("plain");
    const Row rows[] = {
        {"leaving a line's start for the line above", b, a + 2},
        {"entering a line's start from the line above", a + 2, b},
        {"leaving a line's start for a line below", b, plain + 2},
        {"leaving the middle of a line", a + 2, plain + 2},
        {"leaving the text's end", text.size(), a + 2},
    };
    for (const Row &row : rows) {
        const StyledText moved = afterCaretMove(MarkdownStyler::style(text, caretAt(row.from)), text, row.from, row.to);
        EXPECT_TRUE(moved == MarkdownStyler::style(text, caretAt(row.to))) << row.name;
    }
}

TEST(BlockMarkIndex, FollowsEditsThatMakeOrBreakMarks)
{
    const QString equation = QStringLiteral("$$\nx\n$$");
    const QString text = "a\n" + equation + "\nb $y$ c\n" + tableOfRows(2) + "\nend";
    const qint64 table = text.indexOf(QStringLiteral("```korvex"));
    struct Row
    {
        const char *name;
        TextEdit edit;
    };
    // The equation starts at 2 and ends before 9, "b" is at 10 and the table begins at 18. So {4,
    // table} deletes from 4 up to 22, taking the equation's closing signs, the line between and
    // the first four characters of the table.
    const Row rows[] = {
        {"typing away from every mark", {{1, 0}, "xyz"}},
        {"typing inside an equation", {{5, 0}, "+1"}},
        {"typing inside inline math", {{text.indexOf("y"), 1}, "z"}},
        {"typing right before an opening mark", {{2, 0}, "q"}},
        {"typing right after a closing mark", {{text.indexOf("\nb"), 0}, "q"}},
        {"splitting an opening mark", {{3, 0}, " "}},
        {"deleting a closing mark", {{text.indexOf("$$\nb"), 2}, ""}},
        {"opening a new equation", {{text.indexOf("b "), 0}, "$$"}},
        {"breaking a table's opening", {{table + 5, 1}, ""}},
        {"typing inside a table", {{table + 20, 0}, "w"}},
        {"deleting across two blocks", {{4, table}, ""}},
        {"typing at the very end", {{text.size(), 0}, "$$"}},
        {"replacing everything", {{0, text.size()}, "$$\nz\n$$"}},
    };
    for (const Row &row : rows) {
        BlockMarkIndex marks(text);
        const QString after = row.edit.appliedTo(text);
        marks.update(text, row.edit, after);
        EXPECT_EQ(marks.marks(), blockMarks(after)) << row.name;
    }
}

TEST(RestyleRange, TypingInOneParagraphStaysInIt)
{
    const QString before = QStringLiteral("first paragraph\n\nsecond **one**\n\nthird one\n");
    const TextEdit edit{{20, 0}, QStringLiteral("x")};
    const TextRange range = RestyleRange::afterEdit(before, edit, edit.appliedTo(before));
    // In the new text the second paragraph runs from 17 to 32. The range may start at the blank
    // line before it, 16, and must end by 34, where the third paragraph begins after the inserted
    // letter.
    EXPECT_LE(16, range.location);
    EXPECT_LE(range.end(), 34);
}

TEST(RestyleRange, OpeningADisplayEquationRestylesTheBlocksItRepairs)
{
    const QString before = QStringLiteral("a $x$ b\n\ntext\n\n$$\ny\n$$\n");
    const TextEdit edit{{2, 0}, QStringLiteral("$")};
    const TextRange range = RestyleRange::afterEdit(before, edit, edit.appliedTo(before));
    // The inserted sign turns "$x$" into "$$x$", and this new pair of signs can take the "$$" at
    // 16, which opened the equation, as its closing. The pairing after it shifts, so the range
    // must reach the end of the text at 24.
    EXPECT_EQ(range.end(), edit.appliedTo(before).size());
}
} // namespace
