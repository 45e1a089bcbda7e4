/*
 * Translates document types to and from text. Both tables are indexed by the enum's numeric value,
 * so they must keep its declaration order.
 */
#include "app/suggestions/DocumentType.h"

#include <array>

namespace {
constexpr std::array rawValues{u"creative", u"factual", u"journal", u"technical", u"unknown"};
constexpr std::array displayNames{u"Creative Writing", u"Factual/Academic", u"Journal/Personal",
                                  u"Technical Documentation", u"General"};
} // namespace

QList<DocumentType> DocumentTypes::all()
{
    return {DocumentType::creative, DocumentType::factual, DocumentType::journal, DocumentType::technical,
            DocumentType::unknown};
}

QString DocumentTypes::rawValue(DocumentType type)
{
    return QString::fromUtf16(rawValues[size_t(type)]);
}

std::optional<DocumentType> DocumentTypes::fromRawValue(const QString &text)
{
    // Goes through all(), so a new type is recognised only once it is listed there and has its
    // entry in rawValues.
    for (DocumentType type : all()) {
        if (text == rawValue(type))
            return type;
    }
    return std::nullopt;
}

QString DocumentTypes::displayName(DocumentType type)
{
    return QString::fromUtf16(displayNames[size_t(type)]);
}
