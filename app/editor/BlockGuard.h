#pragma once

#include "app/editor/TextEdit.h"

#include <optional>

/// Keeps the KVML blocks of the editor's text whole: every proposed change passes here first.
namespace BlockGuard {
/// The deletion to make in place of the proposed change, or none when the change may go ahead as proposed.
/// After a deletion made in its place the caret stands at that deletion's location.
std::optional<TextEdit> insteadOf(const QString &text, const TextEdit &proposed);
} // namespace BlockGuard
