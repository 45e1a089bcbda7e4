#pragma once

#include "app/editor/BlockMarks.h"
#include "app/editor/TextEdit.h"

#include <optional>

/// Keeps the KVML blocks of the editor's text whole: every proposed change passes here first.
namespace BlockGuard {
/// The edit to make in place of the proposed change, or none when the change may go ahead as proposed: a
/// deletion that keeps blocks whole, or an insertion right after a block's closing mark moved to a line of
/// its own. The caret stands right after the edit made (at a deletion's location).
std::optional<TextEdit> insteadOf(const QString &text, const TextEdit &proposed);
/// The same, given the text's block marks (a BlockMarkIndex keeps them) instead of searching the whole text for
/// its blocks: only the marks near the deletion are read.
std::optional<TextEdit> insteadOf(const QString &text, const TextEdit &proposed, const QList<BlockMark> &marks);
} // namespace BlockGuard
