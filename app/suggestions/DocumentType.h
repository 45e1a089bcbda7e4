#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The kind of writing a document is; decides which suggestion types are asked for.
enum class DocumentType { creative, factual, journal, technical, unknown };

namespace DocumentTypes {
/// Every type, in declaration order.
QList<DocumentType> all();
/// The raw value, equal to the case name ("creative", ...).
QString rawValue(DocumentType type);
/// The type whose raw value is exactly the text (case-sensitive); none for any other text.
std::optional<DocumentType> fromRawValue(const QString &text);
/// "Creative Writing", "Factual/Academic", "Journal/Personal", "Technical Documentation" or "General".
QString displayName(DocumentType type);
} // namespace DocumentTypes
