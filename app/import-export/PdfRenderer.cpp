/*
 * Makes one PDF in memory in a single pass: the body is parsed, a title is laid out, each block is
 * measured, the measurements are paginated, and the pages are drawn. Measuring keeps each block's
 * finished layout, and drawing reuses it, so the lines that were counted are the lines that
 * appear. The measured list and the kept blocks share their indices, which is how a placed block
 * finds its content.
 */
#include "app/import-export/PdfRenderer.h"

#include "app/import-export/ContentBlock.h"
#include "app/import-export/PDFServiceError.h"
#include "app/import-export/PdfBlockLayout.h"
#include "app/import-export/PdfPagination.h"
#include "app/import-export/PdfStyledText.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace {

using PdfRenderer::margin;

/// One block ready to draw: its laid-out text, or its picture's drawn size.
struct LaidOutBlock
{
    ContentBlock block;
    std::unique_ptr<QTextDocument> document;
    // Owned by the document above; null marks an image block, which is how drawing tells the two
    // apart.
    PdfBlockLayout *layout = nullptr;
    QSizeF pictureSize;
};

/// A document laid out at the width on the writer.
std::unique_ptr<QTextDocument> newDocument(QPdfWriter &writer, double width, PdfBlockLayout **layout)
{
    // The layout needs the writer as its paint device before layOut() runs, so that text is
    // measured with the metrics it is drawn with.
    auto document = std::make_unique<QTextDocument>();
    *layout = new PdfBlockLayout(document.get(), width);
    (*layout)->setPaintDevice(&writer);
    return document;
}

// Good for one render() only: a second run would append to the kept blocks while the new page
// indices started again at 0.
class Renderer
{
public:
    explicit Renderer(const PdfRenderRequest &request)
        : m_request(request)
        , m_writer(&m_buffer)
        , m_pageSize(request.pageSize.size())
        , m_width(m_pageSize.width() - 2 * margin)
        , m_height(m_pageSize.height() - 2 * margin)
    {
        m_buffer.open(QIODevice::WriteOnly);
        // At 72 dots per inch one device unit is one point, so page sizes, margins and font sizes
        // need no conversion.
        m_writer.setResolution(72);
        m_writer.setCreator(QString());
        // The writer gets no margins of its own, because drawing adds them and counts from the
        // sheet's corner. The exact match stops a custom size from being swapped for a standard
        // one close to it.
        m_writer.setPageLayout(QPageLayout(QPageSize(m_pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                           QPageLayout::Portrait, QMarginsF()));
    }

    QByteArray render()
    {
        QList<ContentBlock> blocks = ContentBlocks::parse(m_request.content);
        std::optional<ContentBlock> headingTitle;
        // The heading leaves the list before anything is measured, so it is not drawn twice and
        // the indices stay aligned.
        if (!blocks.isEmpty() && blocks.first().type == ContentBlockType::heading(1))
            headingTitle = blocks.takeFirst();
        layOutTitle(headingTitle);
        QList<MeasuredBlock> measured;
        for (const ContentBlock &block : blocks)
            measured.append(measure(block));
        const auto pages = PdfPagination::paginate(
            measured, {.contentHeight = m_height, .titleHeight = m_titleHeight, .keepWithNextAllowance = allowance()});
        draw(pages);
        // The bytes are complete only now that draw() has ended the painter.
        return m_buffer.data();
    }

private:
    void layOutTitle(const std::optional<ContentBlock> &heading)
    {
        // With no title the height stays 0 and the first page offers its full content area.
        if (!heading && m_request.title.isEmpty())
            return;
        m_title = newDocument(m_writer, m_width, &m_titleLayout);
        if (heading)
            PdfStyledText::fillHeadingTitle(*m_title, heading->text, m_request.equations);
        else
            PdfStyledText::fillTitle(*m_title, m_request.title);
        m_titleLayout->layOut();
        // Pagination takes this height off the first page and draw() moves down by the same
        // amount; text 28.3 high gives 29 + 24 = 53.
        m_titleHeight = std::ceil(m_titleLayout->height()) + 24;
    }

    /// Three body lines with the body's line spacing.
    double allowance()
    {
        QFont body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        body.setPointSizeF(PdfStyledText::bodySize);
        const QFontMetricsF metrics(body, &m_writer);
        // The 8 matches the line spacing of body paragraphs; a line of 18 would give 3 * (18 + 8)
        // = 78.
        return 3 * (metrics.ascent() + metrics.descent() + metrics.leading() + 8);
    }

    MeasuredBlock measure(const ContentBlock &block)
    {
        LaidOutBlock laidOut{block, nullptr, nullptr, {}};
        MeasuredBlock measured;
        if (block.type.kind == ContentBlockType::Kind::image) {
            laidOut.pictureSize = pictureSize(block.type);
            measured.height = laidOut.pictureSize.height() + PdfRenderer::imageTopSpace;
        } else {
            laidOut.document = newDocument(m_writer, m_width, &laidOut.layout);
            PdfStyledText::fill(*laidOut.document, block, m_request.equations);
            laidOut.layout->layOut();
            measured.lineBottoms = laidOut.layout->lineBottoms();
            measured.height = std::ceil(laidOut.layout->height());
            // Keeps the last bottom equal to the rounded block height, as pagination expects: 37.4
            // becomes 38 in both.
            if (!measured.lineBottoms.isEmpty())
                measured.lineBottoms.last() = measured.height;
        }
        measured.keepWithNext = block.keepWithNext;
        // Moving the block leaves its layout pointer valid, since the document itself stays where
        // it is on the heap.
        m_blocks.push_back(std::move(laidOut));
        return measured;
    }

    /// The drawn size: at most the width, the block's aspect; a picture taller than a page is scaled to fit it.
    QSizeF pictureSize(const ContentBlockType &type) const
    {
        // A width of 1 or less makes the height itself the aspect, which also avoids dividing by
        // zero.
        const double aspect = type.width > 1 ? type.height / type.width : type.height;
        QSizeF size(std::min(m_width, type.width), std::min(m_width, type.width) * aspect);
        // The space above counts against the page too. With 632 of room, a 400 by 800 picture has
        // aspect 2 and shrinks to 316 by 632.
        const double room = m_height - PdfRenderer::imageTopSpace;
        if (size.height() > room)
            size = QSizeF(aspect > 0 ? room / aspect : size.width(), room);
        return size;
    }

    void draw(const QList<PageContent> &pages)
    {
        QPainter painter;
        if (!painter.begin(&m_writer))
            throw PDFServiceError(QStringLiteral("The PDF writer could not be opened."));
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Beginning the painter has already opened the first page.
            if (i > 0)
                m_writer.newPage();
            painter.fillRect(QRectF(QPointF(0, 0), m_pageSize), Qt::white);
            double cursor = margin;
            if (i == 0 && m_title) {
                m_titleLayout->drawLines(&painter, QPointF(margin, cursor), 0, m_titleLayout->lineBottoms().size());
                cursor += m_titleHeight;
            }
            for (const PlacedBlock &placed : pages[i].blocks) {
                drawBlock(painter, placed, cursor);
                // Positions are rebuilt by adding up heights from the top, so this step must match
                // the spacing that pagination reserved.
                cursor += placed.heightOnPage + PdfPagination::blockSpacing;
            }
        }
        painter.end();
    }

    void drawBlock(QPainter &painter, const PlacedBlock &placed, double top)
    {
        const LaidOutBlock &block = m_blocks[placed.block];
        const QRectF area(margin, top, m_width, placed.heightOnPage);
        if (!block.layout)
            return drawPicture(painter, block, area);
        // Saved and restored so that this block's clip does not carry over to the next one.
        painter.save();
        // Only a line taller than the page reaches past its area.
        painter.setClipRect(area.adjusted(-margin, 0, margin, 0));
        block.layout->drawLines(&painter, area.topLeft(), placed.firstLine, placed.endLine);
        painter.restore();
    }

    void drawPicture(QPainter &painter, const LaidOutBlock &block, const QRectF &area)
    {
        // The space was reserved from the size in the block, not from the image, so a missing
        // picture does not move what follows.
        const auto image = m_request.images.constFind(block.block.type.storageId);
        if (image == m_request.images.cend() || image->isNull())
            return;
        const QSizeF size = block.pictureSize;
        // Centred across the text width and set against the bottom of the area, which leaves the
        // reserved space above the picture.
        const QRectF target(area.left() + (m_width - size.width()) / 2, area.bottom() - size.height(), size.width(),
                            size.height());
        painter.save();
        if (block.block.type.cornerRadius > 0) {
            QPainterPath rounded;
            rounded.addRoundedRect(target, block.block.type.cornerRadius, block.block.type.cornerRadius);
            painter.setClipPath(rounded);
        }
        painter.drawImage(target, scaledFor(*image, size));
        painter.restore();
    }

    /// The picture with at most maximumImageDpi pixels per inch of its drawn size.
    static QImage scaledFor(const QImage &image, const QSizeF &drawn)
    {
        // A picture drawn 144 by 72 points keeps at most 600 by 300 pixels. The lower bound of one
        // pixel stops a tiny picture from scaling to nothing.
        const QSize most = (drawn * PdfRenderer::maximumImageDpi / 72).toSize().expandedTo(QSize(1, 1));
        if (image.width() <= most.width() && image.height() <= most.height())
            return image;
        // The aspect can be ignored because the limit has the proportions of the target, into
        // which the picture is stretched anyway.
        return image.scaled(most, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // Held by reference, so the request must outlive the renderer.
    const PdfRenderRequest &m_request;
    // Declared before the writer because members are built in this order and the writer is given
    // the buffer's address; likewise the page size precedes the width and height computed from it.
    QBuffer m_buffer;
    QPdfWriter m_writer;
    QSizeF m_pageSize;
    double m_width;
    double m_height;
    std::unique_ptr<QTextDocument> m_title;
    PdfBlockLayout *m_titleLayout = nullptr;
    double m_titleHeight = 0;
    std::vector<LaidOutBlock> m_blocks;
};

} // namespace

QByteArray PdfRenderer::render(const PdfRenderRequest &request)
{
    return Renderer(request).render();
}
