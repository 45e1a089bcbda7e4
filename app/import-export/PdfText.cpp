#include "app/import-export/PdfText.h"

#include <QPdfDocument>
#include <QPdfSelection>

QString PdfText::extract(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text() + u'\n';
    // Pages without a text layer still add their line feeds.
    if (text.trimmed().isEmpty())
        return {};
    return text;
}
