#pragma once

#include "Models/DocumentDiff.h"
#include "Models/TextRange.h"

#include <QUuid>

/// A DocumentDiff placed at a range of the editor's text.
struct InlineDiff
{
    QUuid id;
    DocumentDiff documentDiff;
    /// Where the diff's original text stands; moved when earlier edits change the text.
    TextRange originalRange;
    /// False when the original text was not found or overlaps a diff placed before it.
    bool isValid;

    /// Makes a placement from all of its fields.
    InlineDiff(QUuid id, DocumentDiff documentDiff, TextRange originalRange, bool isValid)
        : id(id)
        , documentDiff(std::move(documentDiff))
        , originalRange(originalRange)
        , isValid(isValid)
    {
    }
};
