#pragma once

#include "Models/TextRange.h"

#include <QString>

/// One change of the editor's text: the range it replaces and the text put there, in UTF-16 units.
struct TextEdit
{
    TextRange range;
    QString replacement;

    /// The text with this change made.
    QString appliedTo(const QString &text) const
    {
        QString result = text;
        result.replace(range.location, range.length, replacement);
        return result;
    }
    /// Where the caret stands after the change: right after the inserted text.
    qint64 caretAfter() const { return range.location + replacement.size(); }

    friend bool operator==(const TextEdit &, const TextEdit &) = default;
};
