// The PDF export of a long document: a body of 50,000 words with 100 image blocks and 200 inline formulas (each its
// own TeX), exported on A4, against QTextDocument::print of the same markdown to a QPdfWriter. The formulas are
// typeset by a stand-in that answers at once with a solid box, so that the time is the export's own (the TeX
// helper's typesetting is measured by bench_blocks). The export's counter "uiStallMs" is the longest time the UI
// thread did not get to run a 1 ms timer while the export ran.
#include "app/import-export/PDFService.h"
#include "app/import-export/PdfRenderer.h"

#include "Equations/LaTeXRenderer.h"
#include "Equations/TexTypesetter.h"
#include "Models/ImageAttachmentModel.h"

#include "Await.h"
#include "GeneratedDocument.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int imageCount = 100;
constexpr int formulaCount = 200;

/// Answers every TeX with a box 1.5 em wide, on the next turn of the event loop.
class BoxTypesetter : public TexTypesetter
{
public:
    void typeset(const TexRequest &request) override
    {
        QTimer::singleShot(0, this, [this, request] {
            Q_EMIT finished(request, {TexResult::Outcome::typeset,
                                      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -750 1500 "
                                                     "1000\"><rect x=\"0\" y=\"-750\" width=\"1500\" height=\"1000\"/>"
                                                     "</svg>")});
        });
    }
};

/// The generated body with an image block after every few paragraphs and an inline formula in others.
QString exportDocumentText()
{
    QStringList paragraphs = generatedDocument(50'000, 0, 0).split(QStringLiteral("\n\n"));
    const qsizetype step = paragraphs.size() / formulaCount;
    for (int i = 0; i < formulaCount; ++i)
        paragraphs[i * step] += QStringLiteral(" where $x_{%1}^2 + y_{%1}$ holds.").arg(i);
    for (int i = imageCount - 1; i >= 0; --i) {
        const ImageAttachmentModel image(QUuid::createUuid(), QStringLiteral("picture-%1").arg(i), QSizeF(480, 320),
                                         QSizeF(800, 600), QPointF(), 8, QString(), {});
        paragraphs.insert(i * (paragraphs.size() / imageCount) + 1, image.kvmlBlock());
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

/// A picture of 800 by 600 pixels per image block, each of its own colour.
QHash<QString, QImage> pictures()
{
    QHash<QString, QImage> images;
    for (int i = 0; i < imageCount; ++i) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 3 % 360, 160, 220));
        images.insert(QStringLiteral("picture-%1").arg(i), image);
    }
    return images;
}

const QString &documentText()
{
    static const QString text = exportDocumentText();
    return text;
}

void BM_PdfExport(benchmark::State &state)
{
    LaTeXRenderer formulas(new BoxTypesetter);
    PDFService service(&formulas);
    const QHash<QString, QImage> images = pictures();
    qint64 longestStall = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        formulas.clear();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.elapsed());
            sinceTick.restart();
        });
        tick.start();
        const QByteArray pdf =
            await(service.exportDocument(documentText(), PDFPageSize::a4(), QStringLiteral("Long"), images));
        tick.stop();
        bytes = pdf.size();
    }
    state.counters["uiStallMs"] = double(longestStall);
    state.counters["pdfBytes"] = double(bytes);
}
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QTextDocumentPrint(benchmark::State &state)
{
    for (auto _ : state) {
        QTextDocument document;
        document.setMarkdown(documentText());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(72, 72, 72, 72),
                                         QPageLayout::Point));
        document.print(&writer);
        benchmark::DoNotOptimize(buffer.data().size());
    }
}
BENCHMARK(BM_QTextDocumentPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
