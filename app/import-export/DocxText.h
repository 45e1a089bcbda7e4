#pragma once

#include <QByteArray>
#include <QString>

/// The text of Word (.docx) files, read from the archive in memory.
namespace DocxText {
/// The most bytes "word/document.xml" may have once unpacked.
constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;
/// How many times its packed size "word/document.xml" may grow when unpacked.
constexpr qint64 maxExpansion = 100;

/// The bytes of "word/document.xml" in the archive at path. Throws FileExtractionError: "Failed to unzip
/// file" for an unreadable archive, "Invalid .docx file: missing word/document.xml", "File too large" when
/// the part passes either limit.
QByteArray readDocumentXml(const QString &path);
/// One line per non-empty paragraph, joined by line feeds: the paragraph's text runs with no separator,
/// the five XML entities decoded. Throws FileExtractionError "Failed to read document.xml" for bytes that
/// are not UTF-8.
QString parseDocumentXml(const QByteArray &bytes);
/// The text of the .docx file at path: readDocumentXml, then parseDocumentXml.
QString extract(const QString &path);
} // namespace DocxText
