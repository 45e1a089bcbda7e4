#include "server/HtmlTree.h"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isLetter(char c)
{
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}

bool among(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Elements whose text is read up to their own end tag, without tags inside.
bool isRawText(std::string_view name)
{
    return among(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

/// Elements that never hold others, or whose end tag a page may leave out (the parser closes them itself): they
/// add nothing to the nesting that is counted.
bool isNestingFree(std::string_view name)
{
    return among(name,
                 {"area", "base",  "basefont", "bgsound", "br",       "col",     "embed",  "frame",    "hr",  "image",
                  "img",  "input", "keygen",   "link",    "meta",     "param",   "source", "track",    "wbr", "html",
                  "head", "body",  "p",        "li",      "dt",       "dd",      "option", "optgroup", "tr",  "td",
                  "th",   "tbody", "thead",    "tfoot",   "colgroup", "caption", "rb",     "rt",       "rtc", "rp"});
}

/// One pass over the markup as a tokenizer sees it (tags, attributes with quoted values, comments, raw text),
/// counting instead of building. The nesting follows end tags as a parser would in the common case: an end tag
/// closes the nearest open element of its name and all inside it.
class MarkupCount
{
public:
    MarkupCount(const QByteArray &html, const ReadLimits &limits)
        : m_text(html.constData(), std::size_t(html.size()))
        , m_limits(limits)
    {
    }

    void run()
    {
        while ((m_at = m_text.find('<', m_at)) != std::string_view::npos) {
            ++m_at;
            if (m_at >= m_text.size())
                return;
            const char next = m_text[m_at];
            if (next == '!' || next == '?')
                skipDeclaration();
            else if (next == '/')
                endTag();
            else if (isLetter(next))
                startTag();
        }
    }

private:
    void startTag()
    {
        if (++m_elements > m_limits.maxElements)
            throw UnreadablePage();
        const std::string_view name = readName();
        const bool selfClosed = readAttributes();
        if (isRawText(name)) {
            skipRawText(name);
            return;
        }
        if (selfClosed || isNestingFree(name))
            return;
        m_open.push_back(name);
        if (int(m_open.size()) > m_limits.maxDepth)
            throw UnreadablePage();
    }

    void endTag()
    {
        ++m_at;
        if (m_at >= m_text.size() || !isLetter(m_text[m_at]))
            return;
        const std::string_view name = readName();
        readAttributes(); // the parser reads an end tag's attributes too, at the same cost
        const auto open = std::find(m_open.rbegin(), m_open.rend(), name);
        if (open != m_open.rend())
            m_open.erase(std::prev(open.base()), m_open.end());
    }

    /// A tag's name, lower-cased into the names seen so far.
    std::string_view readName()
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '/' && m_text[m_at] != '>')
            ++m_at;
        std::string name(m_text.substr(start, m_at - start));
        for (char &c : name)
            if (c >= 'A' && c <= 'Z')
                c = char(c | 0x20);
        return *m_names.insert(std::move(name)).first;
    }

    /// Counts the tag's attributes up to its ">"; whether it ended in "/>".
    bool readAttributes()
    {
        int own = 0;
        bool selfClosed = false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (isSpace(c)) {
                ++m_at;
            } else if (c == '>') {
                ++m_at;
                return selfClosed;
            } else if (c == '/') {
                ++m_at;
                selfClosed = m_at < m_text.size() && m_text[m_at] == '>';
            } else {
                if (++own > m_limits.maxAttributesPerElement || ++m_attributes > m_limits.maxAttributes)
                    throw UnreadablePage();
                skipAttribute();
                selfClosed = false;
            }
        }
        return selfClosed;
    }

    void skipAttribute()
    {
        ++m_at; // a name may begin with "="
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '/' && m_text[m_at] != '>'
               && m_text[m_at] != '=')
            ++m_at;
        skipSpaces();
        if (m_at >= m_text.size() || m_text[m_at] != '=')
            return;
        ++m_at;
        skipSpaces();
        if (m_at < m_text.size() && (m_text[m_at] == '"' || m_text[m_at] == '\'')) {
            const std::size_t close = m_text.find(m_text[m_at], m_at + 1);
            m_at = close == std::string_view::npos ? m_text.size() : close + 1;
            return;
        }
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '>')
            ++m_at;
    }

    void skipSpaces()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    void skipDeclaration()
    {
        const bool comment = m_text.substr(m_at, 3) == "!--";
        const std::size_t end = m_text.find(comment ? "-->" : ">", m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    void skipRawText(std::string_view name)
    {
        while ((m_at = m_text.find("</", m_at)) != std::string_view::npos) {
            m_at += 2;
            const std::string_view candidate = m_text.substr(m_at, name.size());
            if (candidate.size() == name.size()
                && std::equal(candidate.begin(), candidate.end(), name.begin(),
                              [](char a, char b) { return char(a | 0x20) == b; }))
                return;
        }
        m_at = m_text.size();
    }

    std::string_view m_text;
    const ReadLimits &m_limits;
    std::size_t m_at = 0;
    qsizetype m_elements = 0;
    qsizetype m_attributes = 0;
    std::vector<std::string_view> m_open;
    std::set<std::string> m_names;
};

} // namespace

/// Every block gumbo asks for, linked so that the whole tree is released in one sweep, with the parse's budget:
/// gumbo cannot be stopped from outside, so the allocator, which it calls for every token, checks the budget and
/// leaves the parse with a long jump. That skips only gumbo's C frames and this allocator; what gumbo held is in
/// the list and released with the rest.
struct HtmlTree::Arena
{
    struct Block
    {
        Block *previous;
        Block *next;
        std::size_t size;
    };
    static constexpr std::size_t header =
        (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    /// Allocations between two looks at the clock.
    static constexpr unsigned clockEvery = 64;

    ~Arena() { releaseAll(); }

    Block blocks{&blocks, &blocks, 0};
    std::size_t live = 0;
    std::size_t maxLive = 0;
    std::chrono::steady_clock::time_point deadline;
    unsigned sinceClock = 0;
    std::jmp_buf escape;

    static void *allocate(void *arena, std::size_t size);
    static void release(void *arena, void *pointer);
    void releaseAll();
};

void *HtmlTree::Arena::allocate(void *data, std::size_t size)
{
    auto *arena = static_cast<Arena *>(data);
    if (arena->live + size > arena->maxLive)
        std::longjmp(arena->escape, 1);
    if (++arena->sinceClock % clockEvery == 0 && std::chrono::steady_clock::now() > arena->deadline)
        std::longjmp(arena->escape, 1);
    auto *block = static_cast<Block *>(std::malloc(header + size));
    if (!block)
        std::longjmp(arena->escape, 1);
    *block = Block{&arena->blocks, arena->blocks.next, size};
    arena->blocks.next->previous = block;
    arena->blocks.next = block;
    arena->live += size;
    return reinterpret_cast<char *>(block) + header;
}

void HtmlTree::Arena::release(void *data, void *pointer)
{
    if (!pointer)
        return;
    auto *arena = static_cast<Arena *>(data);
    auto *block = reinterpret_cast<Block *>(static_cast<char *>(pointer) - header);
    block->previous->next = block->next;
    block->next->previous = block->previous;
    arena->live -= block->size;
    std::free(block);
}

void HtmlTree::Arena::releaseAll()
{
    for (Block *block = blocks.next; block != &blocks;) {
        Block *next = block->next;
        std::free(block);
        block = next;
    }
    blocks = Block{&blocks, &blocks, 0};
    live = 0;
}

/// The parse, or none when the budget ran out: the allocator jumps back here. Nothing in this frame needs
/// unwinding.
GumboOutput *HtmlTree::parseWithin(Arena &arena, const GumboOptions &options, const QByteArray &html)
{
    if (setjmp(arena.escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(&options, html.constData(), std::size_t(html.size()));
}

void HtmlTree::checkMarkup(const QByteArray &utf8Html, const ReadLimits &limits)
{
    MarkupCount(utf8Html, limits).run();
}

HtmlTree::HtmlTree(const QByteArray &utf8Html, const ReadLimits &limits) : m_arena(std::make_unique<Arena>())
{
    checkMarkup(utf8Html, limits);
    m_arena->maxLive = std::size_t(limits.parseMemory);
    m_arena->deadline = std::chrono::steady_clock::now() + limits.parseTime;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = m_arena.get();
    options.max_errors = 0; // each error keeps a copy of the open elements: memory that grows with the nesting
    const GumboOutput *output = parseWithin(*m_arena, options, utf8Html);
    if (!output)
        throw UnreadablePage();
    m_root = output->root;
}

HtmlTree::~HtmlTree() = default;
