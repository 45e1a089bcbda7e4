#include "server/pagereader/PageParse.h"

#include "server/pagereader/MarkupCount.h"
#include "server/pagereader/OutlineFormat.h"

#include <gumbo.h>

#include <cstdlib>
#include <span>
#include <vector>

#include <unistd.h>

namespace {

/// gumbo's allocator: without memory left (the reader's address space is limited) the page is past its limits.
void *allocate(void *, std::size_t size)
{
    void *block = std::malloc(size);
    if (!block)
        ::_exit(OutlineFormat::exitTooComplex);
    return block;
}

void release(void *, void *block)
{
    std::free(block);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

bool sameName(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    }
    return *a == *b;
}

/// The value of the element's first attribute of that name, as written; none when it has none.
const char *attribute(const GumboElement &element, const char *name)
{
    const GumboVector &attributes = element.attributes;
    for (unsigned i = 0; attributes.data && i < attributes.length; ++i) {
        const auto *item = static_cast<const GumboAttribute *>(attributes.data[i]);
        if (item && item->name && item->value && sameName(item->name, name))
            return item->value;
    }
    return nullptr;
}

std::string_view valueOf(const char *value)
{
    return value ? std::string_view(value) : std::string_view();
}

/// Tags whose content is no part of the readable text.
bool isSkipped(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
        return true;
    default:
        return false;
    }
}

/// Tags that stand on lines of their own.
bool isBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
        return true;
    default:
        return false;
    }
}

/// Collects text with every run of whitespace made one space and block boundaries made line breaks.
class TextWriter
{
public:
    void text(const char *utf8)
    {
        for (const char *c = utf8; *c; ++c) {
            if (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r' || *c == '\f') {
                m_space = true;
                continue;
            }
            if (!m_out.empty()) {
                if (m_break)
                    m_out += '\n';
                else if (m_space)
                    m_out += ' ';
            }
            m_break = m_space = false;
            m_out += *c;
        }
    }
    void lineBreak() { m_break = true; }
    const std::string &result() const { return m_out; }

private:
    std::string m_out;
    bool m_space = false;
    bool m_break = false;
};

bool isElement(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

/// A node's children; none for a node that holds none, or whose list the parser left without its items.
std::span<void *const> childrenOf(const GumboNode *node)
{
    const GumboVector *children = nullptr;
    if (isElement(node))
        children = &node->v.element.children;
    else if (node->type == GUMBO_NODE_DOCUMENT)
        children = &node->v.document.children;
    if (!children || !children->data)
        return {};
    return {children->data, children->length};
}

/// Visits the tree under the node in document order without recursion, for a tree of any depth the parser
/// hands back: enter(node) says whether to go into the node's children, leave(node) follows its last child
/// (or enter, for a node without children). A tree nested deeper or with more elements than the limits is
/// refused, and a missing node is passed over.
template <typename Enter, typename Leave>
void walk(const GumboNode *top, const PageLimits &limits, Enter enter, Leave leave)
{
    struct Frame
    {
        const GumboNode *node;
        std::span<void *const> children;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    std::size_t elements = 0;
    const auto visit = [&](const GumboNode *node) {
        if (!node)
            return;
        if (isElement(node) && ++elements > limits.maxElements)
            throw PageTooComplex();
        if (!enter(node))
            return;
        const std::span<void *const> children = childrenOf(node);
        if (children.empty()) {
            leave(node);
            return;
        }
        if (int(path.size()) >= limits.maxDepth)
            throw PageTooComplex();
        path.push_back({node, children});
    };
    visit(top);
    while (!path.empty()) {
        Frame &frame = path.back();
        if (frame.next == frame.children.size()) {
            const GumboNode *done = frame.node;
            path.pop_back();
            leave(done);
            continue;
        }
        visit(static_cast<const GumboNode *>(frame.children[frame.next++]));
    }
}

std::string plainText(const GumboNode *node, const PageLimits &limits)
{
    TextWriter writer;
    const auto enter = [&writer](const GumboNode *node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
            if (node->v.text.text)
                writer.text(node->v.text.text);
            return false;
        }
        if (node->type == GUMBO_NODE_WHITESPACE)
            writer.text(" ");
        if (!isElement(node) || isSkipped(node->v.element.tag))
            return false;
        if (isBlock(node->v.element.tag))
            writer.lineBreak();
        return true;
    };
    const auto leave = [&writer](const GumboNode *node) {
        if (isElement(node) && isBlock(node->v.element.tag))
            writer.lineBreak();
    };
    walk(node, limits, enter, leave);
    return writer.result();
}

/// The elements the page's text comes from, each the first of its kind in document order; the records of its
/// metadata, in document order.
struct Found
{
    const GumboNode *title = nullptr;
    const GumboNode *h1 = nullptr;
    const GumboNode *article = nullptr;
    const GumboNode *main = nullptr;
    const GumboNode *body = nullptr;
    std::string records;

    void record(char tag, std::initializer_list<std::string_view> fields)
    {
        records += tag;
        for (std::string_view field : fields)
            OutlineFormat::appendField(records, field);
    }
};

void remember(const GumboNode *&slot, const GumboNode *node)
{
    if (!slot)
        slot = node;
}

/// Whether a script's type may name JSON-LD: the reader of the outline compares it exactly, ignoring case.
bool mayBeJsonLd(const char *type)
{
    std::string lower(valueOf(type));
    for (char &c : lower)
        c = asciiLower(c);
    return lower.find("ld+json") != std::string::npos;
}

void noteScript(const GumboNode *node, Found &found)
{
    const char *type = attribute(node->v.element, "type");
    const std::span<void *const> children = childrenOf(node);
    const auto *child = children.empty() ? nullptr : static_cast<const GumboNode *>(children.front());
    if (!mayBeJsonLd(type) || !child || child->type != GUMBO_NODE_TEXT || !child->v.text.text)
        return;
    found.record(OutlineFormat::jsonLd, {valueOf(type), child->v.text.text});
}

/// Notes what the element says about the page; whether its children are worth a look.
bool note(const GumboNode *node, Found &found)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return false;
    const GumboElement &element = node->v.element;
    switch (element.tag) {
    case GUMBO_TAG_TITLE:
        remember(found.title, node);
        break;
    case GUMBO_TAG_H1:
        remember(found.h1, node);
        break;
    case GUMBO_TAG_ARTICLE:
        remember(found.article, node);
        break;
    case GUMBO_TAG_MAIN:
        remember(found.main, node);
        break;
    case GUMBO_TAG_BODY:
        remember(found.body, node);
        break;
    case GUMBO_TAG_TIME:
        if (const char *datetime = attribute(element, "datetime"))
            found.record(OutlineFormat::time, {datetime});
        break;
    case GUMBO_TAG_META:
        found.record(OutlineFormat::meta,
                     {valueOf(attribute(element, "property")), valueOf(attribute(element, "name")),
                      valueOf(attribute(element, "itemprop")), valueOf(attribute(element, "content"))});
        break;
    case GUMBO_TAG_SCRIPT:
        noteScript(node, found);
        return false;
    default:
        break;
    }
    return true;
}

} // namespace

std::string PageParse::outline(std::string_view utf8Html, const PageLimits &limits)
{
    MarkupCount::check(utf8Html, limits);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &allocate;
    options.deallocator = &release;
    options.max_errors = 0; // each error keeps a copy of the open elements: memory that grows with the nesting
    // The tree is never destroyed: it goes with the process, which ends with this page, while freeing it node by
    // node would only take time.
    const GumboOutput *output = gumbo_parse_with_options(&options, utf8Html.data(), utf8Html.size());
    Found found;
    if (output && output->root)
        walk(
            output->root, limits, [&found](const GumboNode *node) { return note(node, found); },
            [](const GumboNode *) {});
    std::string outline = std::move(found.records);
    const auto textOf = [&](char tag, const GumboNode *node) {
        if (!node)
            return;
        outline += tag;
        OutlineFormat::appendField(outline, plainText(node, limits));
    };
    textOf(OutlineFormat::title, found.title);
    textOf(OutlineFormat::heading, found.h1);
    textOf(OutlineFormat::content, found.article ? found.article : found.main ? found.main : found.body);
    return outline;
}
