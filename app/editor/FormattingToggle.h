#pragma once

#include "app/editor/TextEdit.h"

/// What a formatting key does to the text: wrap the selection in an inline marker or take the marker away,
/// as one named undo step.
struct FormattingToggle
{
    /// The markers of bold (Cmd+B), italic (Cmd+I) and underline (Cmd+U), as the live styling renders them.
    static inline const QString bold = QStringLiteral("**");
    static inline const QString italic = QStringLiteral("*");
    static inline const QString underline = QStringLiteral("++");

    /// The undo names of the two directions.
    static inline const QString addUndoName = QStringLiteral("Add Formatting");
    static inline const QString removeUndoName = QStringLiteral("Remove Formatting");

    TextEdit edit;
    /// The selection once the edit is made; when the edit is refused, the selection stays as it was.
    TextRange selection;
    /// The markers are taken away rather than added.
    bool removes = false;

    /// The toggle of the marker for the selection of the text.
    static FormattingToggle of(const QString &text, const TextRange &selection, const QString &marker);

    /// "Add Formatting" or "Remove Formatting".
    QString undoName() const { return removes ? removeUndoName : addUndoName; }

    friend bool operator==(const FormattingToggle &, const FormattingToggle &) = default;
};
