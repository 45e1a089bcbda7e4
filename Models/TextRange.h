#pragma once

#include <QtGlobal>

/// A stretch of a document's text, counted in UTF-16 code units.
struct TextRange
{
    qint64 location = 0;
    qint64 length = 0;

    qint64 end() const { return location + length; }
    bool contains(qint64 position) const { return location <= position && position < end(); }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};
