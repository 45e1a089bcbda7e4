#pragma once

#include "app/import-export/SourceMetadata.h"

#include <QList>
#include <QString>

/// A citation style; its raw value is also its display name.
enum class CitationFormat { apa, harvard, mla, chicago, ieee, vancouver };

namespace CitationFormats {
/// Every style, in the order menus list them.
QList<CitationFormat> all();
/// "APA", "Harvard", "MLA", "Chicago", "IEEE", "Vancouver".
QString rawValue(CitationFormat format);

/// One line of citation text for the source in the style; italics are markdown emphasis. Dates use the
/// current locale's month names.
QString format(CitationFormat style, const SourceMetadata &source);
QString formatAPA(const SourceMetadata &source);
QString formatHarvard(const SourceMetadata &source);
QString formatMLA(const SourceMetadata &source);
QString formatChicago(const SourceMetadata &source);
QString formatIEEE(const SourceMetadata &source);
QString formatVancouver(const SourceMetadata &source);

/// "Mary Ann Smith" → "Smith, M. A." (APA, Harvard); one part stays as it is.
QString apaAuthorName(const QString &author);
/// "Mary Ann Smith" → "Smith, Mary Ann." (MLA, Chicago); "Plato" → "Plato.".
QString invertedAuthorName(const QString &author);
/// "Mary Ann Smith" → "M. A. Smith" (IEEE); one part stays as it is.
QString ieeeAuthorName(const QString &author);
/// "Mary Ann Smith" → "Smith MA." (Vancouver); "Plato" → "Plato.".
QString vancouverAuthorName(const QString &author);
} // namespace CitationFormats
