#pragma once

#include <QString>

/// Where two texts differ: the same first `prefix` units, then [prefix, oldEnd) of the old text replaced by
/// [prefix, newEnd) of the new one, then the same rest.
struct TextChange
{
    qsizetype prefix;
    qsizetype oldEnd;
    qsizetype newEnd;

    qint64 delta() const { return newEnd - oldEnd; }
    /// The change from one text to the other, the shared start taken first; found by comparing whole blocks
    /// from both ends, since the texts are usually a document before and after one keystroke.
    static TextChange between(const QString &before, const QString &after);
};
