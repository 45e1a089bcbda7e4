#pragma once

#include <QString>

#include <optional>

class Document;

/// The document's body file read as UTF-8 text; none when it is missing, unreadable or not UTF-8.
std::optional<QString> readDocumentBody(const Document &document);
/// The body file at the path read the same way; runs on any thread.
std::optional<QString> readBodyFile(const QString &path);
