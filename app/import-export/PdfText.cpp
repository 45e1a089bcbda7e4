/*
 * Loads a PDF, walks its leading pages in order and joins the text of those that have some; the
 * whole-file variant is the same walk with a limit no page count exceeds.
 */
#include "app/import-export/PdfText.h"

#include <QPdfDocument>
#include <QPdfSelection>

#include <algorithm>
#include <limits>

PdfText::Pages PdfText::extractPages(const QString &path, int maxPages)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    // The count is that of the whole file even when maxPages ends the walk earlier, so a caller
    // can tell that pages were left out.
    Pages pages{QString(), document.pageCount()};
    for (int page = 0; page < std::min(pages.count, maxPages); ++page) {
        // A page without text (a scan, a blank page) adds no line.
        const QString text = document.getAllText(page).text();
        if (!text.isEmpty())
            pages.text += text + u'\n';
    }
    return pages;
}

QString PdfText::extract(const QString &path)
{
    return extractPages(path, std::numeric_limits<int>::max()).text;
}
