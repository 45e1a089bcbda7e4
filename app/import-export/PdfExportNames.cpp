/*
 * Cleans up file names and turns typed inches into a page size in points, by plain functions that
 * share no state.
 */
#include "app/import-export/PdfExportNames.h"

#include "app/import-export/DecimalText.h"

namespace {

constexpr double pointsPerInch = 72;

std::optional<double> inches(const QString &text)
{
    const auto value = DecimalText::read(text);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!value || !(*value >= PdfExportNames::minimumInches && *value <= PdfExportNames::maximumInches))
        return std::nullopt;
    return value;
}

} // namespace

QString PdfExportNames::suggestedFilename(const QString &documentTitle)
{
    QString name = documentTitle;
    // The order matters: "a.tx.mdt" first becomes "a.txt", then "a". Matches inside a name go as
    // well, so "Notes.mdx" gives "Notesx".
    name.remove(QStringLiteral(".md"));
    name.remove(QStringLiteral(".txt"));
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString PdfExportNames::exportFilename(const QString &filename)
{
    return filename.endsWith(QLatin1String(".pdf")) ? filename : filename + QStringLiteral(".pdf");
}

QString PdfExportNames::safeFilename(const QString &filename)
{
    QString safe = filename;
    for (QChar &c : safe) {
        if (c == u'/' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    return safe;
}

std::optional<PDFPageSize> PdfExportNames::customPageSize(const QString &widthInches, const QString &heightInches)
{
    const auto width = inches(widthInches);
    const auto height = inches(heightInches);
    if (!width || !height)
        return std::nullopt;
    // For example, 8.5 by 11 inches become 612 by 792 points.
    return PDFPageSize::custom(*width * pointsPerInch, *height * pointsPerInch);
}
