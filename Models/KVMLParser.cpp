#include "Models/KVMLParser.h"

#include "Models/BlockLines.h"

#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QHash>

#include <algorithm>

namespace {
constexpr char16_t tableOpening[] = u"```korvex-table";
constexpr char16_t chartOpening[] = u"```korvex-chart";
constexpr char16_t imageOpening[] = u"```korvex-image";
constexpr char16_t fence[] = u"```";
constexpr char16_t equationMark[] = u"$$";

/// The number of characters of a mark.
template <std::size_t size>
constexpr qsizetype length(const char16_t (&)[size])
{
    return qsizetype(size - 1);
}

/// The kinds of block the scanner finds, in the order their lists are kept.
enum class Kind { table, chart, image, equation };
constexpr int kindCount = 4;

/// A block's marks as found: its range and kind, before its reader has seen it.
struct Match
{
    TextRange range;
    Kind kind;
};

/// Where one kind's search stands: looking for its opening mark at or after `from`, or inside a block
/// opened at `openedAt` and looking for its closing mark at or after `closeFrom`.
struct KindSearch
{
    qsizetype from = 0;
    qsizetype openedAt = -1;
    qsizetype closeFrom = 0;
};

/// Every block's marks, for all kinds in one walk over the text. Each kind is followed exactly as its own
/// search would go ("<opening>[\s\S]*?<closing>" taken left to right without overlap): a kind opens at
/// the first opening mark at or after the end of its last block and closes at the first closing mark
/// after its own opening mark. Kinds do not see each other, so their ranges may overlap. The walk visits
/// every "`" and "$" once and looks at the characters after it; matches come back in order of their ends.
class MarkScanner
{
public:
    explicit MarkScanner(QStringView text) : m_text(text) {}

    QList<Match> matches()
    {
        for (qsizetype at = nextMarkCharacter(0); at >= 0; at = nextMarkCharacter(at + 1)) {
            if (m_text[at] == u'`') {
                if (holds(at, fence))
                    atFence(at);
            } else if (holds(at, equationMark)) {
                advance(Kind::equation, at, true, length(equationMark));
            }
        }
        return m_matches;
    }

private:
    /// The position of the first "`" or "$" at or after `from`; -1 when there is none. Both are looked for in one
    /// pass: the text is taken a chunk at a time, each chunk tested as a whole (a loop the compiler turns into
    /// vector compares), and only a chunk holding one of them is searched character by character.
    qsizetype nextMarkCharacter(qsizetype from) const
    {
        constexpr qsizetype chunk = 64;
        const char16_t *characters = m_text.utf16();
        const qsizetype size = m_text.size();
        qsizetype at = from;
        for (; at + chunk <= size; at += chunk) {
            const char16_t *block = characters + at;
            // All-ones masks gathered in a 16-bit accumulator keep the compares in vector lanes of one width, and
            // unrolling leaves the vector compares of a chunk without a loop around them.
            char16_t found = 0;
#pragma GCC unroll 8
            for (int i = 0; i < chunk; ++i)
                found |= char16_t(-int(block[i] == u'`')) | char16_t(-int(block[i] == u'$'));
            if (found)
                break;
        }
        for (; at < size; ++at) {
            if (characters[at] == u'`' || characters[at] == u'$')
                return at;
        }
        return -1;
    }

    template <std::size_t size>
    bool holds(qsizetype at, const char16_t (&mark)[size]) const
    {
        return BlockLines::hasPrefix(m_text.sliced(at), mark);
    }

    /// A "```" at the position: it may close any open fenced kind and open the kind its tag names.
    void atFence(qsizetype at)
    {
        // The three openings differ in their tags, so at most one of them is here.
        advance(Kind::table, at, holds(at, tableOpening), length(tableOpening));
        advance(Kind::chart, at, holds(at, chartOpening), length(chartOpening));
        advance(Kind::image, at, holds(at, imageOpening), length(imageOpening));
    }

    /// A mark of the kind's closing at the position, which is also an opening mark of the kind when
    /// `opens`; openings are `openingSize` long.
    void advance(Kind kind, qsizetype at, bool opens, qsizetype openingSize)
    {
        KindSearch &search = m_searches[int(kind)];
        if (search.openedAt >= 0) {
            if (at < search.closeFrom)
                return;
            const qsizetype end = at + (kind == Kind::equation ? length(equationMark) : length(fence));
            m_matches.append({{search.openedAt, end - search.openedAt}, kind});
            search = {end, -1, 0};
        } else if (opens && at >= search.from) {
            search = {search.from, at, at + openingSize};
        }
    }

    QStringView m_text;
    KindSearch m_searches[kindCount];
    QList<Match> m_matches;
};

/// Hands the block's text to the reader of its kind and keeps the model and its range when it reads.
class BlockReading
{
public:
    BlockReading(QStringView text, ParseResult &result) : m_text(text), m_result(result) {}

    void read(const Match &match)
    {
        const QStringView block = m_text.sliced(match.range.location, match.range.length);
        switch (match.kind) {
        case Kind::table:
            keep(match, m_result.tables, BlockType::table, TableAttachmentModel::fromKvmlBlock(block));
            break;
        case Kind::chart:
            keep(match, m_result.charts, BlockType::chart,
                 std::optional<ChartAttachmentModel>(ChartAttachmentModel::fromKvmlBlock(block)));
            break;
        case Kind::image:
            keep(match, m_result.images, BlockType::image, ImageAttachmentModel::fromKvmlBlock(block));
            break;
        case Kind::equation:
            keep(match, m_result.equations, BlockType::equation,
                 withScanId(EquationAttachmentModel::fromBlockText(block)));
            break;
        }
    }

private:
    template <typename Model>
    void keep(const Match &match, QList<Model> &models, BlockType type, std::optional<Model> model)
    {
        if (!model)
            return;
        m_result.blockRanges.append({match.range, type, model->id});
        models.append(std::move(*model));
    }

    /// Equation blocks carry no id in their text: each gets one derived from its source and how many equations
    /// before it have the same source, so that an id taken from one scan finds the same block in the next, also
    /// after other equations were added or removed before it.
    std::optional<EquationAttachmentModel> withScanId(std::optional<EquationAttachmentModel> equation)
    {
        if (equation) {
            qsizetype &occurrence = m_sourceCounts[equation->latex];
            equation->id = EquationAttachmentModel::scanId(occurrence, equation->latex);
            ++occurrence;
        }
        return equation;
    }

    QStringView m_text;
    ParseResult &m_result;
    /// How many equations read so far have each source.
    QHash<QString, qsizetype> m_sourceCounts;
};

std::optional<BlockRange> firstRange(const ParseResult &result, const QUuid &id, std::optional<BlockType> type)
{
    for (const BlockRange &range : result.blockRanges) {
        if (range.id == id && (!type || range.type == *type))
            return range;
    }
    return std::nullopt;
}

QString replaced(const QString &text, const TextRange &range, const QString &with)
{
    QString result = text;
    result.replace(range.location, range.length, with);
    return result;
}

QString updated(BlockType type, const QString &kindName, const QUuid &id, const QString &blockText,
                const QString &text)
{
    const std::optional<BlockRange> range = firstRange(KVMLParser::parse(text), id, type);
    if (!range) {
        Log::line(QStringLiteral("[KVMLParser] Warning: %1 %2 not found in text, skipping update")
                      .arg(kindName, Uuid::text(id)));
        return text;
    }
    return replaced(text, range->range, blockText);
}

QString inserted(const QString &blockText, qint64 location, const QString &text)
{
    const qint64 at = std::clamp<qint64>(location, 0, text.size());
    QString result = text;
    result.insert(at, QStringLiteral("\n\n") + blockText + QStringLiteral("\n\n"));
    return result;
}

template <typename Model>
std::optional<Model> firstWithId(const QList<Model> &models, const QUuid &id)
{
    const auto it = std::find_if(models.cbegin(), models.cend(), [&](const Model &m) { return m.id == id; });
    return it == models.cend() ? std::nullopt : std::optional<Model>(*it);
}

bool isLineFeed(const QString &text, qint64 position)
{
    return position >= 0 && position < text.size() && text[position] == u'\n';
}
} // namespace

QList<TextRange> pairedMarks(QStringView text, QStringView opening, QStringView closing)
{
    QList<TextRange> found;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(opening, from);
        if (start < 0)
            break;
        const qsizetype close = text.indexOf(closing, start + opening.size());
        if (close < 0)
            break;
        const qsizetype end = close + closing.size();
        found.append({start, end - start});
        from = end;
    }
    return found;
}

ParseResult KVMLParser::parse(const QString &text)
{
    QList<Match> matches = MarkScanner(text).matches();
    // Ranges of one kind never share a start, nor do ranges of different kinds (their opening marks
    // differ), so sorting by start puts every kind's blocks in text order.
    std::sort(matches.begin(), matches.end(),
              [](const Match &a, const Match &b) { return a.range.location < b.range.location; });
    ParseResult result;
    qsizetype counts[kindCount] = {};
    for (const Match &match : matches)
        ++counts[int(match.kind)];
    result.tables.reserve(counts[int(Kind::table)]);
    result.charts.reserve(counts[int(Kind::chart)]);
    result.images.reserve(counts[int(Kind::image)]);
    result.equations.reserve(counts[int(Kind::equation)]);
    result.blockRanges.reserve(matches.size());
    BlockReading reading(text, result);
    for (const Match &match : matches)
        reading.read(match);
    return result;
}

std::optional<BlockRange> KVMLParser::blockRange(qint64 location, const QString &text)
{
    for (const BlockRange &range : parse(text).blockRanges) {
        if (range.range.contains(location))
            return range;
    }
    return std::nullopt;
}

QString KVMLParser::updateTable(const TableAttachmentModel &table, const QString &text)
{
    return updated(BlockType::table, QStringLiteral("Table"), table.id, table.kvmlBlock(), text);
}

QString KVMLParser::updateChart(const ChartAttachmentModel &chart, const QString &text)
{
    return updated(BlockType::chart, QStringLiteral("Chart"), chart.id, chart.kvmlBlock(), text);
}

QString KVMLParser::updateImage(const ImageAttachmentModel &image, const QString &text)
{
    return updated(BlockType::image, QStringLiteral("Image"), image.id, image.kvmlBlock(), text);
}

QString KVMLParser::updateEquation(const EquationAttachmentModel &equation, const QString &text)
{
    return updated(BlockType::equation, QStringLiteral("Equation"), equation.id, equation.kvmlText(), text);
}

QString KVMLParser::removeBlock(const QUuid &id, const QString &text)
{
    const std::optional<BlockRange> block = firstRange(parse(text), id, std::nullopt);
    if (!block)
        return text;
    qint64 start = block->range.location;
    qint64 end = block->range.end();
    const bool lineFeedBefore = isLineFeed(text, start - 1);
    const bool lineFeedAfter = isLineFeed(text, end);
    // A block standing between two paragraphs with a single line feed on each side keeps one line feed
    // between them, so the paragraphs do not run together.
    const bool singleOnBothSides = lineFeedBefore && lineFeedAfter && !isLineFeed(text, start - 2)
                                   && !isLineFeed(text, end + 1);
    if (lineFeedBefore)
        --start;
    if (lineFeedAfter)
        ++end;
    return replaced(text, {start, end - start}, singleOnBothSides ? QStringLiteral("\n") : QString());
}

QString KVMLParser::insertTable(const TableAttachmentModel &table, qint64 location, const QString &text)
{
    return inserted(table.kvmlBlock(), location, text);
}

QString KVMLParser::insertChart(const ChartAttachmentModel &chart, qint64 location, const QString &text)
{
    return inserted(chart.kvmlBlock(), location, text);
}

QString KVMLParser::insertImage(const ImageAttachmentModel &image, qint64 location, const QString &text)
{
    return inserted(image.kvmlBlock(), location, text);
}

QString KVMLParser::insertEquation(const EquationAttachmentModel &equation, qint64 location, const QString &text)
{
    return inserted(equation.kvmlText(), location, text);
}

std::optional<TableAttachmentModel> KVMLParser::table(const QUuid &id, const QString &text)
{
    return firstWithId(parse(text).tables, id);
}

std::optional<ChartAttachmentModel> KVMLParser::chart(const QUuid &id, const QString &text)
{
    return firstWithId(parse(text).charts, id);
}

std::optional<ImageAttachmentModel> KVMLParser::image(const QUuid &id, const QString &text)
{
    return firstWithId(parse(text).images, id);
}

std::optional<EquationAttachmentModel> KVMLParser::equation(const QUuid &id, const QString &text)
{
    return firstWithId(parse(text).equations, id);
}
