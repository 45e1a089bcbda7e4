#pragma once

#include "Models/TextRange.h"

#include <QString>

/// Where a programmatic edit (an AI edit, an accepted diff, an accepted suggestion) may land. Such an edit
/// carries the range and the text it was made for; the document may have changed since, and a stale range
/// must never overwrite other text.
struct EditRangeCheck
{
    enum class Outcome {
        /// The range still holds the expected text.
        inPlace,
        /// The expected text stands elsewhere now; `range` is its occurrence nearest the old range.
        moved,
        /// The expected text is gone: the edit is dropped and `reason` says why.
        dropped,
    };

    /// The user-facing text of a dropped edit.
    static inline const QString goneReason =
        QStringLiteral("The text this change was made for is no longer in the document.");

    Outcome outcome = Outcome::dropped;
    TextRange range;
    QString reason;

    /// Checks that the range of the text holds the expected text (compared with the case sensitivity
    /// given), and otherwise finds the occurrence whose start lies nearest the range's start (the earlier
    /// of two as near). An empty expected text (an insertion) only needs the range inside the text.
    static EditRangeCheck resolve(const QString &text, const TextRange &range, const QString &expected,
                                  Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);

    friend bool operator==(const EditRangeCheck &, const EditRangeCheck &) = default;
};
