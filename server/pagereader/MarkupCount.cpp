#include "server/pagereader/MarkupCount.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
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

/// Elements whose text the tokenizer reads up to their own end tag, without tags inside, once the parser has met
/// them in HTML content.
bool isRawText(std::string_view name)
{
    return among(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

/// Elements that never hold others.
bool isVoid(std::string_view name)
{
    return among(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

/// HTML elements that add nothing to the nesting: the parser merges them into the one there (html, head, body),
/// closes them at the next of their kind or at their parent's end, or takes them only inside a table, where the
/// table counts.
bool isNeverNested(std::string_view name)
{
    return among(name, {"html", "head", "body", "p", "option", "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup",
                        "caption"});
}

/// HTML start tags that end SVG or MathML content before they are read.
bool leavesForeignContent(std::string_view name)
{
    return among(name,
                 {"b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
                  "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
                  "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
                  "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"});
}

/// The parser's special elements: an end tag of an ordinary element gives up at them.
bool isSpecial(std::string_view name)
{
    return among(name, {"address",    "applet",  "area",   "article", "aside",     "base",     "basefont", "bgsound",
                        "blockquote", "body",    "br",     "button",  "caption",   "center",   "col",      "colgroup",
                        "dd",         "details", "dir",    "div",     "dl",        "dt",       "embed",    "fieldset",
                        "figcaption", "figure",  "footer", "form",    "frame",     "frameset", "h1",       "h2",
                        "h3",         "h4",      "h5",     "h6",      "head",      "header",   "hgroup",   "hr",
                        "html",       "iframe",  "img",    "input",   "keygen",    "li",       "link",     "listing",
                        "main",       "marquee", "menu",   "meta",    "nav",       "noembed",  "noframes", "noscript",
                        "object",     "ol",      "p",      "param",   "plaintext", "pre",      "script",   "section",
                        "select",     "source",  "style",  "summary", "table",     "tbody",    "td",       "template",
                        "textarea",   "tfoot",   "th",     "thead",   "title",     "tr",       "track",    "ul",
                        "wbr",        "xmp"});
}

/// Elements whose end tag closes only the element itself while it is on top (the parser's adoption of
/// misnested formatting is not followed: the count keeps such an element open instead).
bool isFormatting(std::string_view name)
{
    return among(name,
                 {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool isHeading(std::string_view name)
{
    return among(name, {"h1", "h2", "h3", "h4", "h5", "h6"});
}

bool isRubyPart(std::string_view name)
{
    return among(name, {"rb", "rp", "rt", "rtc"});
}

enum class Space { html, svg, math };

/// An element the count holds open, as the parser would.
struct Open
{
    std::string_view name;
    Space space;
    /// An SVG or MathML element whose content is read as HTML again.
    bool integration;

    bool isHtml(std::string_view other) const { return space == Space::html && name == other; }
    bool isSpecial() const { return space == Space::html ? ::isSpecial(name) : integration; }
    /// Whether the element bounds the scope in which an end tag of `forName`, or a ruby part, looks for its own.
    bool boundsScope(std::string_view forName) const
    {
        if (space != Space::html)
            return integration;
        return among(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"})
               || (forName == "li" && among(name, {"ol", "ul"}));
    }
};

bool isIntegrationPoint(std::string_view name, Space space)
{
    if (space == Space::svg)
        return among(name, {"foreignobject", "desc", "title"});
    if (space == Space::math)
        return among(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    return false;
}

class Counter
{
public:
    Counter(std::string_view text, const PageLimits &limits) : m_text(text), m_limits(limits) {}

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
    bool inForeignContent() const
    {
        return !m_open.empty() && m_open.back().space != Space::html && !m_open.back().integration;
    }

    void startTag()
    {
        if (++m_elements > m_limits.maxElements)
            throw PageTooComplex();
        const std::string_view name = readName();
        const bool selfClosed = readAttributes();
        if (inForeignContent()) {
            if (!leavesForeignContent(name)) {
                // SVG and MathML elements nest whatever their names, unless they close themselves.
                if (!selfClosed)
                    push(name, m_open.back().space);
                return;
            }
            while (inForeignContent())
                m_open.pop_back();
        }
        startHtml(name, selfClosed);
    }

    void startHtml(std::string_view name, bool selfClosed)
    {
        if (name == "svg" || name == "math") {
            if (!selfClosed)
                push(name, name == "svg" ? Space::svg : Space::math);
            return;
        }
        if (isRawText(name) && rawTextApplies(name))
            return skipRawText(name);
        // "/>" closes nothing in HTML: "<div/>" is an open div.
        if (isVoid(name) || isNeverNested(name))
            return;
        closeSiblingsOf(name);
        push(name, Space::html);
    }

    /// Whether the parser reads the element's content as raw text where it stands: inside a select it takes only
    /// a script so (and drops the other tags), inside a frameset only noframes.
    bool rawTextApplies(std::string_view name) const
    {
        for (const Open &open : m_open) {
            if (open.isHtml("select"))
                return name == "script";
            if (open.isHtml("frameset"))
                return name == "noframes";
        }
        return true;
    }

    /// The elements the parser closes when this one starts: the list item or definition before it, the ruby part
    /// before it inside a ruby (outside one they nest), a heading or link left open just before it.
    void closeSiblingsOf(std::string_view name)
    {
        if (name == "li")
            return closeNearest({"li"});
        if (name == "dd" || name == "dt")
            return closeNearest({"dd", "dt"});
        if (isRubyPart(name)) {
            if (!inScope("ruby"))
                return;
            while (!m_open.empty() && m_open.back().space == Space::html && isRubyPart(m_open.back().name)
                   && !(name != "rb" && name != "rtc" && m_open.back().name == "rtc"))
                m_open.pop_back();
            return;
        }
        if (name == "optgroup" && isOpen("select") && !m_open.empty() && m_open.back().isHtml("optgroup"))
            return m_open.pop_back();
        if (!m_open.empty() && m_open.back().space == Space::html
            && ((isHeading(name) && isHeading(m_open.back().name)) || (name == "a" && m_open.back().name == "a")))
            m_open.pop_back();
    }

    /// Closes the nearest open element of these names, unless a special element other than address, div and p
    /// stands between.
    void closeNearest(std::initializer_list<std::string_view> names)
    {
        for (std::size_t i = m_open.size(); i-- > 0;) {
            const Open &open = m_open[i];
            if (open.space == Space::html && among(open.name, names)) {
                m_open.resize(i);
                return;
            }
            if (open.isSpecial() && !(open.space == Space::html && among(open.name, {"address", "div", "p"})))
                return;
        }
    }

    bool inScope(std::string_view name) const
    {
        for (std::size_t i = m_open.size(); i-- > 0;) {
            if (m_open[i].isHtml(name))
                return true;
            if (m_open[i].boundsScope(name))
                return false;
        }
        return false;
    }

    bool isOpen(std::string_view name) const
    {
        return std::any_of(m_open.begin(), m_open.end(), [&](const Open &open) { return open.isHtml(name); });
    }

    void push(std::string_view name, Space space)
    {
        m_open.push_back({name, space, isIntegrationPoint(name, space)});
        if (int(m_open.size()) > m_limits.maxDepth)
            throw PageTooComplex();
    }

    void endTag()
    {
        ++m_at;
        if (m_at >= m_text.size() || !isLetter(m_text[m_at]))
            return;
        const std::string_view name = readName();
        readAttributes(); // the parser reads an end tag's attributes too, at the same cost
        // Inside SVG or MathML an end tag closes the nearest of the foreign elements on top with its name; past
        // them it goes by the HTML rules.
        std::size_t i = m_open.size();
        for (; i > 0 && m_open[i - 1].space != Space::html; --i) {
            if (m_open[i - 1].name == name) {
                m_open.resize(i - 1);
                return;
            }
        }
        endHtml(name);
    }

    /// An end tag as the parser takes it in a body: it closes its element and all inside it, unless a special
    /// element stands between (for an ordinary element) or the element is out of scope (for a special one).
    void endHtml(std::string_view name)
    {
        if (isOpen("select")
            && !among(name, {"select", "option", "optgroup", "caption", "table", "tbody", "tfoot", "thead", "tr", "td",
                             "th", "template"}))
            return; // the parser drops them inside a select
        if (isFormatting(name)) {
            if (!m_open.empty() && m_open.back().isHtml(name))
                m_open.pop_back();
            return;
        }
        const bool special = isSpecial(name);
        for (std::size_t i = m_open.size(); i-- > 0;) {
            const Open &open = m_open[i];
            if (open.space == Space::html && (open.name == name || (isHeading(name) && isHeading(open.name)))) {
                // A form's end removes the form alone; what it holds stays open.
                if (name == "form")
                    m_open.erase(m_open.begin() + std::ptrdiff_t(i));
                else
                    m_open.resize(i);
                return;
            }
            if (special ? open.boundsScope(name) : open.isSpecial())
                return;
        }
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
                    throw PageTooComplex();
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

    /// A comment ends at the first "-->" or "--!>" after its "<!--" ("<!-->" and "<!--->" end at once); any other
    /// declaration, doctype or processing instruction at its first ">".
    void skipDeclaration()
    {
        if (m_text.substr(m_at, 3) != "!--") {
            const std::size_t end = m_text.find('>', m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            return;
        }
        for (std::size_t dashes = m_text.find("--", m_at + 1); dashes != std::string_view::npos;
             dashes = m_text.find("--", dashes + 1)) {
            const std::string_view after = m_text.substr(dashes + 2, 2);
            if (after.starts_with('>') || after == "!>") {
                m_at = dashes + 2 + (after.starts_with('>') ? 1 : 2);
                return;
            }
        }
        m_at = m_text.size();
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
    const PageLimits &m_limits;
    std::size_t m_at = 0;
    std::size_t m_elements = 0;
    std::size_t m_attributes = 0;
    std::vector<Open> m_open;
    std::set<std::string, std::less<>> m_names;
};

} // namespace

void MarkupCount::check(std::string_view utf8Html, const PageLimits &limits)
{
    Counter(utf8Html, limits).run();
}
