#pragma once

#include "Models/PDFPageSize.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

/// Everything one PDF is made from.
struct PdfRenderRequest
{
    /// The document body: markdown with its image blocks.
    QString content;
    PDFPageSize pageSize = PDFPageSize::a4();
    /// Drawn at the top of the first page unless the body begins with a level-one heading, which takes its place.
    QString title;
    /// The pictures of the image blocks, by storage id; a block without one keeps its space blank.
    QHash<QString, QImage> images;
    /// The rendered inline formulas, by TeX; a formula without one stays as text.
    QHash<QString, QImage> equations;
};

/// Draws a document body as a paged PDF with selectable text. Safe on any thread: everything it uses is its own.
namespace PdfRenderer {
/// The margin on all four sides of a page.
inline constexpr double margin = 72;
/// The space an image block leaves free above its picture.
inline constexpr double imageTopSpace = 16;
/// The most pixels per inch of its drawn size a picture is stored with.
inline constexpr double maximumImageDpi = 300;

/// The PDF's bytes: the blocks measured on the writer, paginated and drawn, one page at least. Throws
/// PDFServiceError when the writer cannot be painted on.
QByteArray render(const PdfRenderRequest &request);
} // namespace PdfRenderer
