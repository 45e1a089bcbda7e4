/*
 * Cuts a markdown body into the blocks of a PDF in two passes. Chunker first walks the lines and
 * gathers them into chunks, since code and paragraphs span several lines; blockOf then decides
 * from the start of each chunk what kind it is. Both passes have their own test for headings and
 * list items, so a change to one usually needs the other. An image chunk without a storage id
 * gives no block.
 */
#include "app/import-export/ContentBlock.h"

#include "Models/NumberText.h"

#include <QRegularExpression>

namespace {

// The block patterns keep the meaning they have in ICU, in which they were written: "\s" is spelled out as ICU
// defines it, since PCRE2's own "\s" knows only ASCII white space ("#" and an ideographic space begin a heading);
// "\d" is any decimal digit; "(*ANY)" makes "." and "$" stop at every line terminator, not at LF alone.
#define WS "[\\t\\n\\f\\r\\p{Z}]"
#define DIGIT "\\p{Nd}"

bool isSpaceOrTab(QChar c)
{
    // The tab is tested separately because Unicode classes it as a control character. No-break and
    // ideographic spaces count as spaces here.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

/// The text without spaces and tabs at either end; line breaks stay.
QString trimSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

/// Cuts the body into chunks: fenced blocks whole, one line per heading or list item, paragraphs joined by spaces.
class Chunker
{
public:
    QStringList chunks(const QString &content)
    {
        // The white space after the period is required, so a line that begins with "3.14" stays in
        // its paragraph.
        static const QRegularExpression numbered(QStringLiteral("^" DIGIT "+\\." WS));
        for (const QString &line : content.split(u'\n')) {
            const QString trimmed = trimSpaces(line);
            if (trimmed.startsWith(QLatin1String("```"))) {
                if (!m_inCode) {
                    emitPending();
                    // The untrimmed line is kept, here and inside the fence, so the code keeps its
                    // indentation.
                    m_pending = line + u'\n';
                } else {
                    m_pending += line;
                    emitPending();
                }
                m_inCode = !m_inCode;
            } else if (m_inCode) {
                // This branch comes before the tests for blank lines, headings and lists, so such
                // lines inside a fence stay part of the code.
                m_pending += line + u'\n';
            } else if (trimmed.isEmpty()) {
                emitPending();
            } else if (trimmed.startsWith(u'#') || trimmed.startsWith(QLatin1String("- "))
                       || trimmed.startsWith(QLatin1String("* ")) || trimmed.startsWith(QLatin1String("+ "))
                       || numbered.match(trimmed).hasMatch()) {
                // The open paragraph is closed first to keep the order. A line such as "#### Deep"
                // also becomes a chunk of its own, which blockOf then turns into a paragraph
                // because its pattern allows three "#" at most.
                emitPending();
                m_chunks.append(line);
            } else {
                if (!m_pending.isEmpty())
                    m_pending += u' ';
                m_pending += line;
            }
        }
        // Emits the last paragraph, or a fence that was never closed.
        emitPending();
        return m_chunks;
    }

private:
    void emitPending()
    {
        if (!m_pending.isEmpty())
            m_chunks.append(m_pending.trimmed());
        m_pending.clear();
    }

    QStringList m_chunks;
    // Holds either the open paragraph or the open fenced block; m_inCode tells which.
    QString m_pending;
    bool m_inCode = false;
};

double numberOr(QStringView text, double fallback)
{
    return decimalNumber(text).value_or(fallback);
}

std::optional<ContentBlock> imageBlock(const QString &chunk)
{
    // These sizes stay when a field is missing; the fallbacks below repeat them for values that
    // are not numbers, so change both together.
    ContentBlockType type = ContentBlockType::image({}, 400, 300, 8);
    static const QRegularExpression newline(QStringLiteral("\\R"));
    for (const QString &raw : chunk.split(newline)) {
        const QString line = trimSpaces(raw);
        if (line.startsWith(QLatin1String("```")) || line == QLatin1String("---"))
            continue;
        // The number passed to mid is the length of the key with its colon, 10 for "storageId:".
        if (line.startsWith(QLatin1String("storageId:")))
            type.storageId = trimSpaces(line.mid(10));
        else if (line.startsWith(QLatin1String("width:")))
            type.width = numberOr(trimSpaces(line.mid(6)), 400);
        else if (line.startsWith(QLatin1String("height:")))
            type.height = numberOr(trimSpaces(line.mid(7)), 300);
        else if (line.startsWith(QLatin1String("cornerRadius:")))
            type.cornerRadius = numberOr(trimSpaces(line.mid(13)), 8);
    }
    if (type.storageId.isEmpty())
        return std::nullopt;
    return ContentBlock(type);
}

ContentBlock codeBlock(const QString &chunk)
{
    QStringList lines = chunk.split(u'\n');
    // The opening fence goes together with anything written after it, such as a language name.
    lines.removeFirst();
    QString code = lines.join(u'\n');
    // The closing fence is absent when the body ended inside the block. The line break before it
    // stays: a block with the single line "a" gives "a\n".
    if (code.endsWith(QLatin1String("```")))
        code.chop(3);
    return ContentBlock(ContentBlockType::of(ContentBlockType::Kind::codeBlock), code);
}

std::optional<ContentBlock> blockOf(const QString &chunk)
{
    static const QRegularExpression heading(QStringLiteral("(*ANY)^(#{1,3})" WS "+(.+)$"));
    static const QRegularExpression bullet(QStringLiteral("(*ANY)^[*+-]" WS "+(.+)$"));
    static const QRegularExpression numbered(QStringLiteral("(*ANY)^(" DIGIT "+)\\." WS "+(.+)$"));
    const QString text = trimSpaces(chunk);
    // Must come before the general fence test below, which would make a code block of the image.
    if (text.startsWith(QLatin1String("```korvex-image")))
        return imageBlock(text);
    if (const auto match = heading.match(text); match.hasMatch()) {
        const int level = int(match.capturedLength(1));
        // The level is also the length of the marker: "## Plan" gives level 2, and the text after
        // two characters, trimmed, is "Plan".
        return ContentBlock(ContentBlockType::heading(level), trimSpaces(text.mid(level)));
    }
    if (bullet.match(text).hasMatch())
        return ContentBlock(ContentBlockType::of(ContentBlockType::Kind::bulletListItem), trimSpaces(text.mid(2)));
    if (numbered.match(text).hasMatch()) {
        const qsizetype period = text.indexOf(u'.');
        // For "12. Buy milk" the period is at index 2, so the number is 12 and the text "Buy
        // milk". If the digits give no number, 1 is used.
        const qint64 number = integerNumber(QStringView(text).left(period)).value_or(1);
        return ContentBlock(ContentBlockType::numberedListItem(number), trimSpaces(text.mid(period + 1)));
    }
    if (text.startsWith(QLatin1String("```")))
        return codeBlock(text);
    return ContentBlock(ContentBlockType::of(ContentBlockType::Kind::paragraph), text);
}

#undef WS
#undef DIGIT

} // namespace

// Fields that don't belong to the kind keep their defaults, so they can't make two equal blocks
// compare as different.
ContentBlockType ContentBlockType::of(Kind kind)
{
    ContentBlockType type;
    type.kind = kind;
    return type;
}

ContentBlockType ContentBlockType::heading(int level)
{
    ContentBlockType type = of(Kind::heading);
    type.level = level;
    return type;
}

ContentBlockType ContentBlockType::numberedListItem(qint64 number)
{
    ContentBlockType type = of(Kind::numberedListItem);
    type.number = number;
    return type;
}

ContentBlockType ContentBlockType::image(QString storageId, double width, double height, double cornerRadius)
{
    ContentBlockType type = of(Kind::image);
    type.storageId = std::move(storageId);
    type.width = width;
    type.height = height;
    type.cornerRadius = cornerRadius;
    return type;
}

// keepWithNext reads this->type because the parameter of the same name has been moved from. That
// relies on the member type being declared, and so initialised, before keepWithNext.
ContentBlock::ContentBlock(ContentBlockType type, QString text)
    : type(std::move(type))
    , text(std::move(text))
    , keepWithNext(this->type.kind == ContentBlockType::Kind::heading)
{
}

QList<ContentBlock> ContentBlocks::parse(const QString &content)
{
    QList<ContentBlock> blocks;
    // Chunker collects its result in members, so each parse needs a new one.
    for (const QString &chunk : Chunker().chunks(content)) {
        if (trimSpaces(chunk).isEmpty())
            continue;
        if (auto block = blockOf(chunk))
            blocks.append(std::move(*block));
    }
    return blocks;
}
