/*
 * Turns equation source into attachment records and back, both as dollar-delimited text and as
 * JSON. Text readers strip the delimiters, reject an empty result and give the record a random id
 * and the current time; a display equation also gets a size estimated from its lines and commands.
 * scanId() instead derives an id from the equation's position and source, so repeated scans of
 * unchanged text can agree on it. JSON keeps the id, size and time as they are.
 */
#include "Models/EquationAttachmentModel.h"

#include "Models/BlockLines.h"
#include "Models/ReferenceDate.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <QJsonArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

/// The namespace of the name-based ids that the block scanner gives equations.
const QUuid scanIdNamespace(QStringLiteral("61e4b252-6fde-453f-b216-239a9f0d102d"));

// The figures behind blockContentSize(): the width is fixed, and the height grows with the number
// of lines but never falls below the minimum.
constexpr double blockWidth = 400.0;
constexpr double plainLineHeight = 30.0;
constexpr double tallLineHeight = 50.0;
constexpr double heightPadding = 40.0;
constexpr double minimumHeight = 60.0;

/// Commands whose rendering needs taller lines.
const char16_t *const tallCommands[] = {u"\\frac", u"\\sum", u"\\int", u"\\prod", u"\\sqrt", u"\\matrix"};

bool isWhitespaceOrNewline(QChar c)
{
    return BlockLines::isBlank(c) || BlockLines::isNewline(c);
}

// Narrows the view from both ends without copying, so the result points into the caller's text and
// must not outlive it.
QStringView trimmedWhitespaceAndNewlines(QStringView text)
{
    while (!text.isEmpty() && isWhitespaceOrNewline(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWhitespaceOrNewline(text.back()))
        text.chop(1);
    return text;
}

// Counts line breaks and adds one, so text without a break, even empty text, is one line.
qsizetype lineCount(QStringView text)
{
    return 1 + std::count_if(text.begin(), text.end(), BlockLines::isNewline);
}

// A plain substring search: a longer command that begins with a listed one, such as \intertext
// after \int, counts as tall too.
bool hasTallCommand(QStringView latex)
{
    return std::any_of(std::begin(tallCommands), std::end(tallCommands),
                       [latex](const char16_t *command) { return latex.contains(QStringView(command)); });
}

/// The space a display equation needs: 400 points wide, its lines stacked above a fixed padding.
QSizeF blockContentSize(QStringView latex)
{
    // One tall command anywhere raises the height of all lines, not just its own.
    const double lineHeight = hasTallCommand(latex) ? tallLineHeight : plainLineHeight;
    // The first line is covered by the padding, and each further line adds one line height. Three
    // plain lines give 2 * 30 + 40 = 100, two tall lines give 50 + 40 = 90, and a single line
    // gives 40, which the minimum raises to 60.
    const double height = double(lineCount(latex) - 1) * lineHeight + heightPadding;
    return QSizeF(blockWidth, std::max(height, minimumHeight));
}


std::optional<QSizeF> sizeFromJson(const QJsonValue &value)
{
    // For a value that is not an array, toArray() returns an empty one. The size test comes before
    // the element tests, so exactly two numbers, width and then height, are accepted.
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
        return std::nullopt;
    return QSizeF(array[0].toDouble(), array[1].toDouble());
}

} // namespace

EquationAttachmentModel::EquationAttachmentModel(QUuid id, QString latex, bool isBlock, QSizeF contentSize,
                                                 QDateTime createdAt)
    : id(id)
    , latex(std::move(latex))
    , isBlock(isBlock)
    , contentSize(contentSize)
    , createdAt(std::move(createdAt))
{
}

// For new equations: each call gives a fresh random id and the clock's time, so two records made
// from the same source do not compare equal.
EquationAttachmentModel::EquationAttachmentModel(QString latex, bool isBlock, QSizeF contentSize)
    : EquationAttachmentModel(Uuid::random(), std::move(latex), isBlock, contentSize, Clock::current().now())
{
}

EquationAttachmentModel EquationAttachmentModel::sampleBlock()
{
    return EquationAttachmentModel(QStringLiteral("E = mc^2"), true, QSizeF(400, 60));
}

EquationAttachmentModel EquationAttachmentModel::sampleInline()
{
    return EquationAttachmentModel(QStringLiteral("x^2 + y^2 = z^2"), false, QSizeF(300, 60));
}

// The display form puts the source on its own line between the delimiters. fromBlockText() trims
// those line feeds off again, along with blank space at either end of the source.
QString EquationAttachmentModel::kvmlText() const
{
    if (isBlock)
        return QStringLiteral("$$\n") + latex + QStringLiteral("\n$$");
    return u'$' + latex + u'$';
}

std::optional<EquationAttachmentModel> EquationAttachmentModel::fromBlockText(QStringView blockText)
{
    // Each delimiter is removed independently, so text lacking one or both is still read. "$$\nE =
    // mc^2\n$$" becomes "E = mc^2" with a size of 400 by 60, while "$$" alone leaves nothing and
    // gives none.
    QStringView content = blockText;
    if (content.startsWith(u"$$"))
        content = content.sliced(2);
    if (content.endsWith(u"$$"))
        content.chop(2);
    const QStringView latex = trimmedWhitespaceAndNewlines(content);
    if (latex.isEmpty())
        return std::nullopt;
    return EquationAttachmentModel(latex.toString(), true, blockContentSize(latex));
}

std::optional<EquationAttachmentModel> EquationAttachmentModel::fromInlineText(const QString &inlineText)
{
    QStringView latex(inlineText);
    // Only a single dollar sign is a delimiter here; a double one stays in the source. "$x$" gives
    // "x", "$$x$$" is kept whole, and "$" gives none. Blank space is not trimmed, unlike in
    // fromBlockText().
    if (latex.startsWith(u'$') && !latex.startsWith(u"$$"))
        latex = latex.sliced(1);
    if (latex.endsWith(u'$') && !latex.endsWith(u"$$"))
        latex.chop(1);
    if (latex.isEmpty())
        return std::nullopt;
    // Inline equations get no size estimate; the size stays 0 by 0.
    return EquationAttachmentModel(latex.toString(), false, QSizeF(0, 0));
}

// Equal arguments always give the same id. Changing the occurrence number or the source changes
// the name that is hashed, so identical equations at different occurrences get different ids.
QUuid EquationAttachmentModel::scanId(qsizetype occurrence, const QString &latex)
{
    // The name is the occurrence in decimal, a line feed and the source in UTF-8, built in one buffer.
    const QByteArray source = latex.toUtf8();
    // Large enough for any 64-bit number, which takes at most 20 characters with its sign.
    // to_chars() writes no terminating zero, so the length comes from the returned end pointer.
    char digits[24];
    const char *digitsEnd = std::to_chars(std::begin(digits), std::end(digits), occurrence).ptr;
    QByteArray name;
    name.reserve(qsizetype(digitsEnd - digits) + 1 + source.size());
    // The line feed keeps number and source apart: occurrence 1 of "2x" and occurrence 12 of "x"
    // would otherwise both be named "12x".
    name.append(digits, qsizetype(digitsEnd - digits)).append('\n').append(source);
    return QUuid::createUuidV5(scanIdNamespace, name);
}

QJsonObject EquationAttachmentModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), Uuid::text(id)},
        {QStringLiteral("latex"), latex},
        {QStringLiteral("isBlock"), isBlock},
        {QStringLiteral("contentSize"), QJsonArray{contentSize.width(), contentSize.height()}},
        {QStringLiteral("createdAt"), ReferenceDate::secondsOf(createdAt)},
    };
}

// The fields are all read first and checked together, so a single missing or wrongly typed one
// gives none. Unlike the text readers, this accepts an empty source and does not recompute the
// size.
std::optional<EquationAttachmentModel> EquationAttachmentModel::fromJson(const QJsonObject &object)
{
    const auto id = Uuid::parse(object.value(QStringLiteral("id")).toString());
    const QJsonValue latexValue = object.value(QStringLiteral("latex"));
    const QJsonValue isBlockValue = object.value(QStringLiteral("isBlock"));
    const auto contentSize = sizeFromJson(object.value(QStringLiteral("contentSize")));
    const auto createdAt = ReferenceDate::fromSeconds(object.value(QStringLiteral("createdAt")));
    if (!id || !latexValue.isString() || !isBlockValue.isBool() || !contentSize || !createdAt)
        return std::nullopt;
    return EquationAttachmentModel(*id, latexValue.toString(), isBlockValue.toBool(), *contentSize, *createdAt);
}

// Width and height are compared one by one because QSizeF's own == is a fuzzy comparison, which
// would treat slightly different sizes as equal.
bool operator==(const EquationAttachmentModel &a, const EquationAttachmentModel &b)
{
    return a.id == b.id && a.latex == b.latex && a.isBlock == b.isBlock
           && a.contentSize.width() == b.contentSize.width() && a.contentSize.height() == b.contentSize.height()
           && a.createdAt == b.createdAt;
}
