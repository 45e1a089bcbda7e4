#include "server/ReadablePage.h"

#include "platform/Graphemes.h"
#include "server/HtmlTree.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gumbo.h>

#include <span>
#include <string>
#include <vector>

namespace {

QString attribute(const GumboElement &element, const char *name)
{
    const GumboVector &attributes = element.attributes;
    for (unsigned i = 0; attributes.data && i < attributes.length; ++i) {
        const auto *item = static_cast<const GumboAttribute *>(attributes.data[i]);
        if (item && item->name && item->value && qstricmp(item->name, name) == 0)
            return QString::fromUtf8(item->value).trimmed();
    }
    return {};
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
void walk(const GumboNode *top, const ReadLimits &limits, Enter enter, Leave leave)
{
    struct Frame
    {
        const GumboNode *node;
        std::span<void *const> children;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    qsizetype elements = 0;
    const auto visit = [&](const GumboNode *node) {
        if (!node)
            return;
        if (isElement(node) && ++elements > limits.maxElements)
            throw UnreadablePage();
        if (!enter(node))
            return;
        const std::span<void *const> children = childrenOf(node);
        if (children.empty()) {
            leave(node);
            return;
        }
        if (qsizetype(path.size()) >= limits.maxDepth)
            throw UnreadablePage();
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

QString plainText(const GumboNode *node, const ReadLimits &limits)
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
    return QString::fromStdString(writer.result());
}

/// What the walk over the whole tree finds, each the first of its kind in document order.
struct Found
{
    const GumboNode *title = nullptr;
    const GumboNode *h1 = nullptr;
    const GumboNode *article = nullptr;
    const GumboNode *main = nullptr;
    const GumboNode *body = nullptr;
    QString timeDate;
    QHash<QString, QString> meta; // by lower-case name or property; the first of each
    QList<QJsonValue> jsonLd;
};

void remember(const GumboNode *&slot, const GumboNode *node)
{
    if (!slot)
        slot = node;
}

/// The JSON-LD of a script element, from its text.
void noteJsonLd(std::span<void *const> children, Found &found)
{
    const auto *child = children.empty() ? nullptr : static_cast<const GumboNode *>(children.front());
    if (!child || child->type != GUMBO_NODE_TEXT || !child->v.text.text)
        return;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray(child->v.text.text));
    found.jsonLd.append(json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object()));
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
        if (found.timeDate.isEmpty())
            found.timeDate = attribute(element, "datetime");
        break;
    case GUMBO_TAG_META: {
        QString key = attribute(element, "property");
        if (key.isEmpty())
            key = attribute(element, "name");
        if (key.isEmpty())
            key = attribute(element, "itemprop");
        if (!key.isEmpty() && !found.meta.contains(key.toLower()))
            found.meta.insert(key.toLower(), attribute(element, "content"));
        break;
    }
    case GUMBO_TAG_SCRIPT:
        if (attribute(element, "type").toLower() == QLatin1String("application/ld+json"))
            noteJsonLd(childrenOf(node), found);
        return false;
    default:
        break;
    }
    return true;
}

void collect(const GumboNode *root, const ReadLimits &limits, Found &found)
{
    walk(
        root, limits, [&found](const GumboNode *node) { return note(node, found); }, [](const GumboNode *) {});
}

/// Every JSON-LD object, also those inside arrays and "@graph".
void jsonLdObjects(const QJsonValue &value, QList<QJsonObject> &objects)
{
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            jsonLdObjects(item, objects);
    } else if (value.isObject()) {
        objects.append(value.toObject());
        jsonLdObjects(value.toObject().value(QLatin1String("@graph")), objects);
    }
}

QString authorName(const QJsonValue &author)
{
    if (author.isString())
        return author.toString().trimmed();
    if (author.isArray() && !author.toArray().isEmpty())
        return authorName(author.toArray().first());
    return author.toObject().value(QLatin1String("name")).toString().trimmed();
}

bool notFree(const QJsonValue &value)
{
    return (value.isBool() && !value.toBool())
           || (value.isString() && value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString firstMeta(const Found &found, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QString value = found.meta.value(QString::fromLatin1(key)); !value.isEmpty())
            return value;
    return {};
}

std::optional<QString> present(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString ReadablePages::cut(const QString &text)
{
    if (text.size() <= maxTextCharacters)
        return text;
    return text.left(Graphemes::advance(text, 0, maxTextCharacters));
}

std::optional<QString> ReadablePages::normalizedDate(const QString &text)
{
    static const QRegularExpression dayOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QString trimmed = text.trimmed();
    if (dayOnly.match(trimmed).hasMatch()) {
        if (QDate::fromString(trimmed, Qt::ISODate).isValid())
            return trimmed;
        return std::nullopt;
    }
    const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // A date-time without a zone names no moment: it is kept as its calendar day.
    if (!moment.isValid())
        return std::nullopt;
    if (moment.timeSpec() == Qt::LocalTime)
        return moment.date().toString(Qt::ISODate);
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

ReadablePage ReadablePages::read(const QByteArray &utf8Html, const ReadLimits &limits)
{
    const HtmlTree tree(utf8Html, limits);
    Found found;
    if (tree.root())
        collect(tree.root(), limits, found);
    QList<QJsonObject> ld;
    for (const QJsonValue &value : std::as_const(found.jsonLd))
        jsonLdObjects(value, ld);

    ReadablePage page;
    page.title = firstMeta(found, {"og:title"});
    if (page.title.isEmpty() && found.title)
        page.title = plainText(found.title, limits).simplified();
    if (page.title.isEmpty() && found.h1)
        page.title = plainText(found.h1, limits).simplified();
    page.siteName = firstMeta(found, {"og:site_name"});

    QString author = firstMeta(found, {"author", "article:author"});
    if (author.startsWith(QLatin1String("http")))
        author.clear();
    QString date = firstMeta(found, {"article:published_time", "datepublished", "date", "pubdate", "publish-date"});
    for (const QJsonObject &object : std::as_const(ld)) {
        if (author.isEmpty())
            author = authorName(object.value(QLatin1String("author")));
        if (date.isEmpty())
            date = object.value(QLatin1String("datePublished")).toString();
        page.paywalled = page.paywalled || notFree(object.value(QLatin1String("isAccessibleForFree")));
    }
    if (date.isEmpty())
        date = found.timeDate;
    page.author = present(author);
    page.publishDate = normalizedDate(date);

    const GumboNode *content = found.article ? found.article : found.main ? found.main : found.body;
    if (content)
        page.text = ReadablePages::cut(plainText(content, limits).trimmed());
    return page;
}
