#pragma once

#include "Models/PDFPageSize.h"

#include <QString>

#include <optional>

/// The names and sizes the PDF export sheet works with.
namespace PdfExportNames {
/// The smallest and largest custom side, in inches.
inline constexpr double minimumInches = 1;
inline constexpr double maximumInches = 50;

/// The sheet's first file name: the title without any ".md", then without any ".txt", wherever they stand;
/// "Untitled" when nothing is left.
QString suggestedFilename(const QString &documentTitle);
/// The file name as exported: with ".pdf" appended unless it already ends so (case matters).
QString exportFilename(const QString &filename);
/// The file name offered in the save dialog: "/", NUL and every other control character made "_".
QString safeFilename(const QString &filename);
/// The custom page size for the width and height in inches: each the whole text as a C-locale number from 1 to
/// 50; none otherwise.
std::optional<PDFPageSize> customPageSize(const QString &widthInches, const QString &heightInches);
} // namespace PdfExportNames
