#include "Models/KVMLParser.h"

#include "platform/Log.h"
#include "platform/Uuid.h"

#include <algorithm>

namespace {
const QString tableOpening = QStringLiteral("```korvex-table");
const QString chartOpening = QStringLiteral("```korvex-chart");
const QString imageOpening = QStringLiteral("```korvex-image");
const QString fence = QStringLiteral("```");
const QString equationMark = QStringLiteral("$$");


QString cut(const QString &text, const TextRange &range)
{
    return text.mid(range.location, range.length);
}

template <typename Model, typename Reader>
void scanKind(const QString &text, const QString &opening, const QString &closing, BlockType type,
              QList<Model> &models, QList<BlockRange> &ranges, Reader read)
{
    for (const TextRange &range : pairedMarks(text, opening, closing)) {
        std::optional<Model> model = read(cut(text, range), models.size());
        if (!model)
            continue;
        ranges.append({range, type, model->id});
        models.append(std::move(*model));
    }
}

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
    ParseResult result;
    scanKind(text, tableOpening, fence, BlockType::table, result.tables, result.blockRanges,
             [](const QString &block, qsizetype) { return TableAttachmentModel::fromKvmlBlock(block); });
    scanKind(text, chartOpening, fence, BlockType::chart, result.charts, result.blockRanges,
             [](const QString &block, qsizetype) {
                 return std::optional<ChartAttachmentModel>(ChartAttachmentModel::fromKvmlBlock(block));
             });
    scanKind(text, imageOpening, fence, BlockType::image, result.images, result.blockRanges,
             [](const QString &block, qsizetype) { return ImageAttachmentModel::fromKvmlBlock(block); });
    // Equation blocks carry no id in their text: each gets one derived from its position among the
    // equations and its source, so that an id taken from one scan finds the same block in the next.
    scanKind(text, equationMark, equationMark, BlockType::equation, result.equations, result.blockRanges,
             [](const QString &block, qsizetype ordinal) {
                 std::optional<EquationAttachmentModel> equation = EquationAttachmentModel::fromBlockText(block);
                 if (equation)
                     equation->id = EquationAttachmentModel::scanId(ordinal, equation->latex);
                 return equation;
             });
    std::stable_sort(result.blockRanges.begin(), result.blockRanges.end(),
                     [](const BlockRange &a, const BlockRange &b) { return a.range.location < b.range.location; });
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
