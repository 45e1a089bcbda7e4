#pragma once

#include <QString>

/// The plain text of PDF files.
namespace PdfText {
/// The text of every page in page order, each followed by one line feed; empty when the file cannot be
/// opened or holds no text (scanned pages without a text layer).
QString extract(const QString &path);
} // namespace PdfText
