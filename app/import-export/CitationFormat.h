#pragma once

#include <QList>
#include <QString>

/// A citation style; its raw value is also its display name.
enum class CitationFormat { apa, harvard, mla, chicago, ieee, vancouver };

namespace CitationFormats {
/// Every style, in the order menus list them.
QList<CitationFormat> all();
/// "APA", "Harvard", "MLA", "Chicago", "IEEE", "Vancouver".
QString rawValue(CitationFormat format);
} // namespace CitationFormats
