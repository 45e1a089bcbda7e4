#pragma once

#include <QString>

/// The plain text of PDF files.
namespace PdfText {
/// The text of a PDF file's first pages, and how many pages the file has.
struct Pages
{
    QString text;
    int count = 0;
};

/// The text of the first `maxPages` pages in page order, each page that has text followed by one line feed; empty
/// text when the file cannot be opened or those pages hold no text (scanned pages without a text layer).
Pages extractPages(const QString &path, int maxPages);
/// The text of every page, as extractPages().
QString extract(const QString &path);
} // namespace PdfText
