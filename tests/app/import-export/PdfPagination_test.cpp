/*
 * Checks how measured blocks are spread over pages 700 units high. Small builders make blocks from
 * line counts or heights, paginate() places them, and shown() turns the result into short strings
 * that the table cases compare. Two further tests check the offsets and heights of split blocks.
 * The expected numbers include 12 units of spacing after each block.
 */
#include "app/import-export/PdfPagination.h"

#include <gtest/gtest.h>

namespace {

constexpr double pageHeight = 700;
constexpr double allowance = 78;

// The line bottoms are running totals from the block's top, and the last equals the height:
// text(3) is 60 high with bottoms 20, 40 and 60.
MeasuredBlock text(int lines, double lineHeight = 20, bool keepWithNext = false)
{
    MeasuredBlock block;
    block.height = lines * lineHeight;
    block.keepWithNext = keepWithNext;
    for (int i = 1; i <= lines; ++i)
        block.lineBottoms.append(i * lineHeight);
    return block;
}

// Without line bottoms a block cannot be split, and it appears as "0-0" in the expected pages.
MeasuredBlock image(double height)
{
    MeasuredBlock block;
    block.height = height;
    return block;
}

// Takes the height from the last bottom, so the list must not be empty.
MeasuredBlock withLines(QList<double> bottoms)
{
    return {.height = bottoms.last(), .lineBottoms = bottoms};
}

/// Which lines of which block every page shows, as "block:first-end".
QList<QStringList> shown(const QList<PageContent> &pages)
{
    // The end line is exclusive: "1:0-19" followed by "1:19-50" shows each of 50 lines once.
    QList<QStringList> result;
    for (const PageContent &page : pages) {
        QStringList items;
        for (const PlacedBlock &placed : page.blocks)
            items.append(QStringLiteral("%1:%2-%3").arg(placed.block).arg(placed.firstLine).arg(placed.endLine));
        result.append(items);
    }
    return result;
}

struct PaginationCase
{
    const char *name;
    QList<MeasuredBlock> blocks;
    double titleHeight;
    QList<QStringList> pages;
};

class Pagination : public ::testing::TestWithParam<PaginationCase>
{
};

TEST_P(Pagination, PlacesEveryLineOnceInOrder)
{
    const auto &param = GetParam();
    const auto pages = PdfPagination::paginate(
        param.blocks,
        {.contentHeight = pageHeight, .titleHeight = param.titleHeight, .keepWithNextAllowance = allowance});
    EXPECT_EQ(shown(pages), param.pages);
    for (const PageContent &page : pages) {
        double used = 0;
        for (const PlacedBlock &placed : page.blocks) {
            EXPECT_LE(placed.heightOnPage, pageHeight);
            // Adds up the visible heights without the spacing, because the spacing after a page's
            // last block may run past the page's end.
            used += placed.heightOnPage;
        }
        EXPECT_LE(used, pageHeight);
    }
}

// A block that fits a page moves there whole: after a title of 100, text(30) needs 612 and would
// end at 712. The heading case would fit by itself at 640 + 42 = 682, but not with the allowance
// of 78 for its follower. The 695 image fits without its spacing though not with it, 707. After
// the 680 image 8 units are left, less than one line, so the text starts on a fresh page with 700
// / 20 = 35 lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pagination,
    ::testing::Values(
        PaginationCase{"emptyGivesOneBlankPage", {}, 0, {{}}},
        PaginationCase{"blocksShareAPage", {text(5), image(100)}, 0, {{"0:0-5", "1:0-0"}}},
        PaginationCase{"titleTakesItsSpace", {text(30), text(3)}, 100, {{}, {"0:0-30", "1:0-3"}}},
        PaginationCase{"headingMovesWithItsFollowingLines",
                       {image(628), text(1, 30, true), text(25)},
                       0,
                       {{"0:0-0"}, {"1:0-1", "2:0-25"}}},
        PaginationCase{"headingStaysOnANearlyEmptyPage", {text(30, 20, true), text(5)}, 50, {{"0:0-30"}, {"1:0-5"}}},
        PaginationCase{"lastHeadingHasNoFollower", {image(600), text(1, 30, true)}, 0, {{"0:0-0", "1:0-1"}}},
        PaginationCase{"tallParagraphSplitsAtLines",
                       {image(300), text(50), text(2)},
                       0,
                       {{"0:0-0", "1:0-19"}, {"1:19-50", "2:0-2"}}},
        PaginationCase{"blockBetweenPageLessSpacingAndPageGoesAloneOnce",
                       {image(100), image(695), image(10)},
                       0,
                       {{"0:0-0"}, {"1:0-0"}, {"2:0-0"}}},
        PaginationCase{"blockOfExactlyThePageGoesAlone", {image(700)}, 0, {{"0:0-0"}}},
        PaginationCase{"imageTallerThanThePageIsPlacedOnce", {image(900), image(10)}, 0, {{"0:0-0"}, {"1:0-0"}}},
        PaginationCase{"lineTallerThanThePageGoesAloneClipped",
                       {withLines({20, 920, 940})},
                       0,
                       {{"0:0-1"}, {"0:1-2"}, {"0:2-3"}}},
        PaginationCase{"noLineFitsTheSpaceLeftStartsAFreshPage",
                       {image(680), text(50)},
                       0,
                       {{"0:0-0"}, {"1:0-35"}, {"1:35-50"}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaginationSplit, PartsStartAtTheirLinesAndTheNextBlockFollowsTheLastPart)
{
    const auto pages = PdfPagination::paginate({image(300), text(50), text(2)},
                                               {.contentHeight = pageHeight, .keepWithNextAllowance = allowance});
    ASSERT_EQ(pages.size(), 2);
    const PlacedBlock first = pages[0].blocks[1];
    EXPECT_TRUE(first.isPartial);
    // The image and its spacing take 312, leaving 388, which holds 19 whole lines of 20.
    EXPECT_EQ(first.heightOnPage, 380);
    EXPECT_EQ(first.offset, 0);
    // The part counts 380 + 12 = 392, which gives -4: the spacing reaches past the page's end, yet
    // the 19th line still stays.
    EXPECT_EQ(first.yPosition, pageHeight - 312 - 392);
    const PlacedBlock second = pages[1].blocks[0];
    // The second part begins where the first ended, and 380 + 620 gives the full 1000 of the 50
    // lines.
    EXPECT_EQ(second.offset, 380);
    EXPECT_EQ(second.heightOnPage, 620);
    EXPECT_EQ(pages[1].usedHeight, 632 + 52);
    EXPECT_FALSE(pages[1].blocks[1].isPartial);
}

TEST(PaginationSplit, ALineTallerThanThePageIsCutToThePage)
{
    const auto pages = PdfPagination::paginate({withLines({20, 920, 940})}, {.contentHeight = pageHeight});
    ASSERT_EQ(pages.size(), 3);
    // The middle line is 920 - 20 = 900 high and gets a page of its own, with 700 of it shown.
    EXPECT_EQ(pages[1].blocks[0].heightOnPage, pageHeight);
    EXPECT_EQ(pages[1].blocks[0].offset, 20);
}

} // namespace
