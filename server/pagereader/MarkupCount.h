#pragma once

#include "server/pagereader/PageLimits.h"

#include <string_view>

namespace MarkupCount {
/// Refuses markup past the limits, counted in one pass without building anything: elements, attributes (of each
/// tag and in all), and the nesting of the elements the parser keeps open. The pass reads the markup as the
/// tokenizer does (comments as it ends them, raw text only where the parser reads it so) and follows the nesting
/// as the tree builder does in all but its rarest repairs: where it might differ it counts more, never less.
/// Throws PageTooComplex.
void check(std::string_view utf8Html, const PageLimits &limits);
} // namespace MarkupCount
