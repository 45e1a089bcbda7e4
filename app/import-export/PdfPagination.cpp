#include "app/import-export/PdfPagination.h"

#include <algorithm>
#include <cmath>

namespace {

using PdfPagination::blockSpacing;

class Paginator
{
public:
    Paginator(const QList<MeasuredBlock> &blocks, const PageLayout &layout)
        : m_blocks(blocks)
        , m_layout(layout)
        , m_remaining(layout.contentHeight - layout.titleHeight)
    {
    }

    QList<PageContent> run()
    {
        for (qsizetype i = 0; i < m_blocks.size(); ++i)
            place(i);
        if (!m_current.blocks.isEmpty() || m_pages.isEmpty())
            m_pages.append(m_current);
        return m_pages;
    }

private:
    double contentHeight() const { return m_layout.contentHeight; }
    bool pageIsFresh() const { return m_remaining >= contentHeight(); }

    void closePage()
    {
        m_pages.append(m_current);
        m_current = {};
        m_remaining = contentHeight();
    }

    void put(PlacedBlock placed, double need)
    {
        placed.yPosition = m_remaining - need;
        m_current.blocks.append(placed);
        m_current.usedHeight += need;
        m_remaining -= need;
    }

    void place(qsizetype index)
    {
        const MeasuredBlock &block = m_blocks[index];
        const double need = block.height + blockSpacing;
        const PlacedBlock whole{.block = index, .heightOnPage = block.height, .endLine = block.lineBottoms.size()};
        keepWithNext(index, need);
        if (need <= m_remaining)
            return put(whole, need);
        if (block.height > contentHeight() && !block.lineBottoms.isEmpty())
            return split(index);
        // Neither the page nor a fresh one holds it with its spacing: it goes alone on a fresh page, with the
        // spacing left out (or, when taller than the page, clipped), rather than being handed on for ever.
        if (block.height + blockSpacing > contentHeight()) {
            if (!pageIsFresh() || !m_current.blocks.isEmpty())
                closePage();
            PlacedBlock alone = whole;
            alone.heightOnPage = std::min(block.height, contentHeight());
            put(alone, alone.heightOnPage);
            return;
        }
        closePage();
        put(whole, need);
    }

    void keepWithNext(qsizetype index, double need)
    {
        if (!m_blocks[index].keepWithNext || index + 1 >= m_blocks.size())
            return;
        const double share = std::min(m_layout.keepWithNextAllowance, m_blocks[index + 1].height);
        if (m_remaining < need + share && m_remaining < 0.9 * contentHeight())
            closePage();
    }

    /// How many lines from the first fit the frame height; at least one in a frame of a fresh page.
    qsizetype linesFitting(const MeasuredBlock &block, qsizetype first, double top, double frame, bool fresh) const
    {
        qsizetype end = first;
        while (end < block.lineBottoms.size() && block.lineBottoms[end] - top <= frame)
            ++end;
        if (end == first && fresh)
            ++end;
        return end;
    }

    void split(qsizetype index)
    {
        const MeasuredBlock &block = m_blocks[index];
        qsizetype first = 0;
        // A page whose space shows no line of the block does not get a first part; the block starts afresh.
        if (linesFitting(block, 0, 0, m_remaining, pageIsFresh()) == 0)
            closePage();
        while (first < block.lineBottoms.size()) {
            const double top = first == 0 ? 0 : block.lineBottoms[first - 1];
            if (first > 0)
                closePage();
            const qsizetype end = linesFitting(block, first, top, m_remaining, pageIsFresh());
            const double height = std::min(std::ceil(block.lineBottoms[end - 1] - top), contentHeight());
            put(PlacedBlock{.block = index,
                            .heightOnPage = height,
                            .isPartial = true,
                            .firstLine = first,
                            .endLine = end,
                            .offset = top},
                height + blockSpacing);
            first = end;
        }
    }

    const QList<MeasuredBlock> &m_blocks;
    PageLayout m_layout;
    QList<PageContent> m_pages;
    PageContent m_current;
    double m_remaining;
};

} // namespace

QList<PageContent> PdfPagination::paginate(const QList<MeasuredBlock> &blocks, const PageLayout &layout)
{
    return Paginator(blocks, layout).run();
}
