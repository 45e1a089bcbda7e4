/*
 * Checks how ContentBlocks::parse splits Markdown-like text into headings, paragraphs, list items,
 * code and images. Small helpers build the expected blocks, and one table pairs each input with
 * its full list, so a missing, extra or misplaced block fails the comparison as surely as a wrong
 * text.
 */
#include "app/import-export/ContentBlock.h"

#include <gtest/gtest.h>

namespace {

using Kind = ContentBlockType::Kind;

// Kinds that carry no value of their own come from ContentBlockType::of; headings, numbered items
// and images have their own factories because they do.
ContentBlock paragraph(const QString &text)
{
    return ContentBlock(ContentBlockType::of(Kind::paragraph), text);
}

ContentBlock heading(int level, const QString &text)
{
    return ContentBlock(ContentBlockType::heading(level), text);
}

ContentBlock bullet(const QString &text)
{
    return ContentBlock(ContentBlockType::of(Kind::bulletListItem), text);
}

// The number is the one written in the text, not the item's position in the list.
ContentBlock numbered(qint64 number, const QString &text)
{
    return ContentBlock(ContentBlockType::numberedListItem(number), text);
}

ContentBlock code(const QString &text)
{
    return ContentBlock(ContentBlockType::of(Kind::codeBlock), text);
}

// An image block is built without text; everything it holds comes from the fields between the
// fence's "---" lines.
ContentBlock image(const QString &storageId, double width, double height, double cornerRadius)
{
    return ContentBlock(ContentBlockType::image(storageId, width, height, cornerRadius));
}

struct ParseCase
{
    const char *name;
    QString content;
    QList<ContentBlock> blocks;
};

class ContentBlocksParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ContentBlocksParse, GivesTheBlocksInOrder)
{
    EXPECT_EQ(ContentBlocks::parse(GetParam().content), GetParam().blocks);
}

// Plain lines in a row join with one space, so "B\nC" becomes "B C", but a line starting with a
// hash stays apart even when it is no valid heading. A list number that is not in ASCII digits or
// does not fit 64 bits becomes 1. Code keeps the newline before its closing fence. For images,
// "12px" and ",5" fall back to 400 and 300, a missing corner radius becomes 8 while a written 0 is
// kept, and a missing or empty storageId drops the block.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentBlocksParse,
    ::testing::Values(
        ParseCase{"empty", "", {}}, ParseCase{"blank", " \n\t\n\u00A0\n", {}},
        ParseCase{"headingThenJoinedParagraph", "# A\nB\nC\n\nD", {heading(1, "A"), paragraph("B C"), paragraph("D")}},
        ParseCase{"levelsTwoAndThree", "## Two\n###   Three  ", {heading(2, "Two"), heading(3, "Three")}},
        ParseCase{"fourHashesAndHashtagStayParagraphs",
                  "#### Four\n#tag\nafter",
                  {paragraph("#### Four"), paragraph("#tag"), paragraph("after")}},
        ParseCase{"bulletThenIndentedLineIsOwnParagraph", "- item\n  more", {bullet("item"), paragraph("more")}},
        ParseCase{"allBulletMarkers", "* a\n+ b\n- c", {bullet("a"), bullet("b"), bullet("c")}},
        ParseCase{"unicodeSpacesAfterMarkers",
                  "#\u3000Title\n-\u2003item\n2.\u00A0two",
                  {heading(1, "Title"), bullet("item"), numbered(2, "two")}},
        ParseCase{"digitsOfAnotherScriptNumberAnItemWithOne", "\u0661\u0662. item", {numbered(1, "item")}},
        ParseCase{"headingCutByALineSeparatorIsText", "# A\u2028B", {paragraph("# A\u2028B")}},
        ParseCase{"parenthesisAndBareNumberAreText", "1) one\n2.two", {paragraph("1) one 2.two")}},
        ParseCase{"numberKeptAsWritten",
                  "3. three\n7. seven\n12. twelve",
                  {numbered(3, "three"), numbered(7, "seven"), numbered(12, "twelve")}},
        ParseCase{"numberTooLongForSixtyFourBits", "1234567890123456789012345. big", {numbered(1, "big")}},
        ParseCase{"fenceWithLanguage", "```swift\nx = 1\n```\nafter", {code("x = 1\n"), paragraph("after")}},
        ParseCase{"codeKeepsIndentAndBlankLines", "```\n  a\n\n  b\n```", {code("  a\n\n  b\n")}},
        ParseCase{"unclosedFenceRunsToTheEnd",
                  "text\n```\ncode\n# not a heading",
                  {paragraph("text"), code("code\n# not a heading")}},
        ParseCase{"tableBlockIsCode",
                  "```korvex-table\n---\nid: 1\n---\n| a |\n```",
                  {code("---\nid: 1\n---\n| a |\n")}},
        ParseCase{"displayMathIsParagraphText", "$$\nx^2\n$$", {paragraph("$$ x^2 $$")}},
        ParseCase{"imageFields",
                  "```korvex-image\n---\nid: 5\nstorageId: abc\nwidth: 600\nheight: 300.5\ncornerRadius: 0\n"
                  "altText: x\n---\n```",
                  {image("abc", 600, 300.5, 0)}},
        ParseCase{"imageDefaultsAndBadNumbers",
                  "```korvex-image\n---\nstorageId:  s1 \nwidth: 12px\nheight: ,5\n---\n```",
                  {image("s1", 400, 300, 8)}},
        ParseCase{"imageWithoutStorageIdIsDropped", "```korvex-image\n---\nid: 5\n---\n```\nx", {paragraph("x")}},
        ParseCase{"imageWithEmptyStorageIdIsDropped", "```korvex-image\n---\nstorageId:\n---\n```", {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
