#pragma once

#include <QList>

/// A block measured for the page: its height and, for text, where its lines end.
struct MeasuredBlock
{
    double height = 0;
    bool keepWithNext = false;
    /// The bottom of every line, from the block's top, in order; the last is the block's height. Empty for an
    /// image, which cannot be split.
    QList<double> lineBottoms = {};
};

/// One block, or one part of a split block, on a page.
struct PlacedBlock
{
    /// The index of the block in the measured list.
    qsizetype block = 0;
    /// The space left on the page below this block and its spacing.
    double yPosition = 0;
    double heightOnPage = 0;
    bool isPartial = false;
    /// The lines of the part, first and one past the last; for a whole block all of its lines.
    qsizetype firstLine = 0;
    qsizetype endLine = 0;
    /// Where the part starts in the block, from the block's top.
    double offset = 0;

    friend bool operator==(const PlacedBlock &, const PlacedBlock &) = default;
};

/// The blocks of one page, top to bottom.
struct PageContent
{
    QList<PlacedBlock> blocks = {};
    /// The heights on the page plus the spacing after each; the title on the first page is not counted.
    double usedHeight = 0;

    friend bool operator==(const PageContent &, const PageContent &) = default;
};

/// The page geometry of the layout.
struct PageLayout
{
    /// Height of the content area.
    double contentHeight = 0;
    /// What the title takes at the top of the first page, with the space below it; 0 without a title.
    double titleHeight = 0;
    /// The body lines a heading keeps with the block that follows it, as a height.
    double keepWithNextAllowance = 0;
};

/// Where the blocks go on the pages.
namespace PdfPagination {
/// The space after every block.
inline constexpr double blockSpacing = 12;

/// The blocks distributed over pages, in order. A heading moves to a new page unless the lines that follow it fit
/// too (or the page is still nearly empty); a block taller than the content area is split at lines, each part
/// after the first on a page of its own, a line taller than the page alone and clipped; a block that only fits
/// a page without its spacing goes alone on a fresh page. Every line is placed exactly once; there is always at
/// least one page.
QList<PageContent> paginate(const QList<MeasuredBlock> &blocks, const PageLayout &layout);
} // namespace PdfPagination
