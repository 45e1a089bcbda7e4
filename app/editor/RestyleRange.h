#pragma once

#include "app/editor/BlockMarks.h"
#include "app/editor/StyleSpan.h"
#include "app/editor/TextEdit.h"

/// Which stretch of the text a change can restyle, so that a keystroke restyles its own lines rather than the
/// whole document. A stretch always runs from one safe line start to another: no match of a styling pattern
/// and no block crosses it, so styling just the stretch gives what styling the whole text gives there.
namespace RestyleRange {
/// The stretch of the text after the edit whose spans can differ from the spans of the text before it, the
/// selection left alone; the caret's move is added with afterSelectionChange.
TextRange afterEdit(const QString &before, const TextEdit &edit, const QString &after);
/// The same, given the block marks of both texts (a BlockMarkIndex keeps them), without searching for them.
TextRange afterEdit(const QString &before, const TextEdit &edit, const QString &after,
                    const QList<BlockMark> &marksBefore, const QList<BlockMark> &marksAfter);
/// The stretch whose spans change when the selection moves (the markers of the lines it leaves and enters).
TextRange afterSelectionChange(const QString &text, TextRange from, TextRange to);
/// The same, given the text's block marks.
TextRange afterSelectionChange(const QString &text, TextRange from, TextRange to, const QList<BlockMark> &marks);
/// The smallest range holding both.
TextRange united(TextRange a, TextRange b);
/// The styling of the text after the edit: the spans and formulas outside the stretch are those from before,
/// moved by the edit, and the stretch's own come from its restyling.
StyledText spliced(const StyledText &before, const TextEdit &edit, TextRange stretch, const StyledText &restyled);
} // namespace RestyleRange
