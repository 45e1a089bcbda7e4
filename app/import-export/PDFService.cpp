#include "app/import-export/PDFService.h"

#include "app/import-export/ContentBlock.h"
#include "app/import-export/PdfRenderer.h"
#include "app/import-export/PdfStyledText.h"
#include "app/import-export/PdfText.h"
#include "app/import-export/ThreadPoolTask.h"

#include "Equations/LaTeXRenderer.h"

#include <QPointer>
#include <QSet>

#include <QtConcurrent/QtConcurrentRun>
#include <vector>

#include <qcoro/qcorofuture.h>

PDFService::PDFService(LaTeXRenderer *formulas, QObject *parent)
    : QObject(parent)
    , m_formulas(formulas ? formulas : LaTeXRenderer::shared())
{
}

QCoro::Task<QByteArray> PDFService::exportDocument(QString content, PDFPageSize pageSize, QString title,
                                                   QHash<QString, QImage> images)
{
    // Awaited on a line of its own: GCC 12 destroys the temporaries of an initializer list around a co_await twice.
    QHash<QString, QImage> formulas = co_await renderFormulas(content);
    PdfRenderRequest request{content, pageSize, title, std::move(images), std::move(formulas)};
    co_return co_await onThreadPool(&PdfRenderer::render, std::move(request));
}

namespace {

/// The TeX of every inline formula of the body's text blocks, each once, in order.
QStringList formulaSources(const QString &content)
{
    QStringList sources;
    QSet<QString> seen;
    for (const ContentBlock &block : ContentBlocks::parse(content)) {
        if (block.type.kind == ContentBlockType::Kind::codeBlock)
            continue;
        for (const QString &tex : PdfStyledText::inlineMath(block.text)) {
            if (!seen.contains(tex)) {
                seen.insert(tex);
                sources.append(tex);
            }
        }
    }
    return sources;
}

} // namespace

QCoro::Task<QHash<QString, QImage>> PDFService::renderFormulas(QString content)
{
    // The renderer outlives this service (it is the shared one, or the caller's); the service may not.
    const QPointer<LaTeXRenderer> renderer(m_formulas);
    const QStringList sources = co_await QtConcurrent::run(&formulaSources, content);
    if (!renderer)
        co_return {};
    // Every formula's work starts before the first is awaited, so they typeset side by side.
    std::vector<QCoro::Task<std::optional<QImage>>> renders;
    for (const QString &tex : sources)
        renders.push_back(renderer->imageWhenReady(tex, PdfStyledText::equationSize, Qt::black));
    QHash<QString, QImage> formulas;
    for (size_t i = 0; i < renders.size(); ++i) {
        const std::optional<QImage> image = co_await std::move(renders[i]);
        if (image && !image->isNull())
            formulas.insert(sources[i], *image);
    }
    co_return formulas;
}

QString PDFService::extractText(const QString &path)
{
    return PdfText::extract(path);
}
