#pragma once

#include "app/editor/BlockMarks.h"
#include "app/editor/TextEdit.h"

#include <optional>

/// Keeps the KVML blocks of the editor's text whole: every proposed change passes here first.
namespace BlockGuard {
/// The deletion to make in place of the proposed change, or none when the change may go ahead as proposed.
/// After a deletion made in its place the caret stands at that deletion's location.
std::optional<TextEdit> insteadOf(const QString &text, const TextEdit &proposed);
/// The same, given the text's block marks (a BlockMarkIndex keeps them) instead of searching the whole text for
/// its blocks: only the marks near the deletion are read.
std::optional<TextEdit> insteadOf(const QString &text, const TextEdit &proposed, const QList<BlockMark> &marks);
} // namespace BlockGuard
