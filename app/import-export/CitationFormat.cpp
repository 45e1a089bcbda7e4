#include "app/import-export/CitationFormat.h"

QList<CitationFormat> CitationFormats::all()
{
    return {CitationFormat::apa,     CitationFormat::harvard, CitationFormat::mla,
            CitationFormat::chicago, CitationFormat::ieee,    CitationFormat::vancouver};
}

QString CitationFormats::rawValue(CitationFormat format)
{
    switch (format) {
    case CitationFormat::apa:
        return QStringLiteral("APA");
    case CitationFormat::harvard:
        return QStringLiteral("Harvard");
    case CitationFormat::mla:
        return QStringLiteral("MLA");
    case CitationFormat::chicago:
        return QStringLiteral("Chicago");
    case CitationFormat::ieee:
        return QStringLiteral("IEEE");
    case CitationFormat::vancouver:
        return QStringLiteral("Vancouver");
    }
    return {};
}
