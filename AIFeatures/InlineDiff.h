#pragma once

#include "Models/TextRange.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace AIFeatures {

/// A proposed change at a place in the markdown editor's text.
struct InlineDiff
{
    enum class DiffType { insertion, deletion, replacement, formatting };

    /// The case name; a DiffType is built only from exactly one of them (letter case and blanks count).
    static QString rawValue(DiffType type);
    static std::optional<DiffType> diffType(const QString &rawValue);

    QUuid id;
    TextRange range;
    QString originalText;
    QString suggestedText;
    QString explanation;
    DiffType type;
};

} // namespace AIFeatures
