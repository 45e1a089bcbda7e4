#pragma once

#include "Models/PDFPageSize.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class LaTeXRenderer;

/// Renders document bodies as paged PDFs and reads the text of PDF files.
///
/// An export first renders the body's inline formulas on the UI thread (the formula renderer lives there), then
/// lays out, paginates and draws on the thread pool, so the UI thread never waits for the drawing. Failures are
/// PDFServiceError.
class PDFService : public QObject
{
    Q_OBJECT

public:
    /// Formulas are drawn by the renderer, the shared one when none is given.
    explicit PDFService(LaTeXRenderer *formulas = nullptr, QObject *parent = nullptr);

    /// The PDF of the body at the page size, with the title on page 1 (or the body's first level-one heading in its
    /// place) and the pictures of its image blocks by storage id. Formulas that do not render stay as TeX.
    QCoro::Task<QByteArray> exportDocument(QString content, PDFPageSize pageSize, QString title,
                                           QHash<QString, QImage> images);
    /// The rendered images of the body's inline formulas, by TeX: black, at 18 points; failures are left out.
    QCoro::Task<QHash<QString, QImage>> renderFormulas(QString content);
    /// The text of every page of the PDF file, each followed by a line feed; empty when it cannot be read or holds
    /// no text.
    static QString extractText(const QString &path);

private:
    LaTeXRenderer *m_formulas;
};
