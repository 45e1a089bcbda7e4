#pragma once

#include "server/ReadablePage.h"

#include <QByteArray>

#include <memory>

struct GumboInternalNode;
struct GumboInternalOptions;
struct GumboInternalOutput;

/// A page parsed by gumbo within ReadLimits: its markup is counted first, the parse runs within the time and
/// memory budget, and the tree's memory is released in one sweep (gumbo's own clean-up recurses down the tree).
class HtmlTree
{
public:
    /// Parses the UTF-8 page. Throws UnreadablePage when its markup is past the limits or its parse past the
    /// budget.
    HtmlTree(const QByteArray &utf8Html, const ReadLimits &limits);
    ~HtmlTree();
    HtmlTree(const HtmlTree &) = delete;
    HtmlTree &operator=(const HtmlTree &) = delete;

    /// The <html> element; none when the parser gave none.
    const GumboInternalNode *root() const { return m_root; }

    /// Refuses markup past the limits, counted without parsing: elements, attributes (of each element and in
    /// all), and the nesting of the elements that need an end tag.
    static void checkMarkup(const QByteArray &utf8Html, const ReadLimits &limits);

private:
    struct Arena;
    static GumboInternalOutput *parseWithin(Arena &arena, const GumboInternalOptions &options, const QByteArray &html);

    std::unique_ptr<Arena> m_arena;
    const GumboInternalNode *m_root = nullptr;
};
