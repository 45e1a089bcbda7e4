#pragma once

#include "server/pagereader/PageLimits.h"

#include <string>
#include <string_view>

namespace PageParse {
/// Counts the page's markup (MarkupCount), parses it with gumbo and walks the tree without recursion, writing what
/// the page says about itself in OutlineFormat. Throws PageTooComplex for a page past the limits. The tree is never
/// freed: the page reader is a process of its own, which ends after one page.
std::string outline(std::string_view utf8Html, const PageLimits &limits);
} // namespace PageParse
