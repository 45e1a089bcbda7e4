/*
 * Carries an image block's values between the in-memory model, the fenced block text inside a
 * document, and a JSON object. The text form is lossy: numbers are cut to whole ones, and position
 * and creation time are left out, so reading a block puts the image at (0, 0) with the current
 * time. The text reader collects lines into BlockFields and then uses the constructor, which
 * clamps the corner radius. The JSON form keeps fractions, position and creation time, and its
 * reader fills the fields directly, past the clamp.
 */
#include "Models/ImageAttachmentModel.h"

#include "Models/BlockLines.h"
#include "Models/NumberText.h"
#include "Models/ReferenceDate.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double defaultWidth = 400.0;
constexpr double defaultHeight = 300.0;
constexpr double defaultCornerRadius = 8.0;

/// The value cut toward zero to a 64-bit signed integer; beyond that range it saturates, NaN gives 0.
QString wholeNumber(double value)
{
    // 2^63 is exact as a double while the largest qint64, 2^63 - 1, is not. Hence >= above and a
    // strict < below, as -2^63 still fits. Outside this range the cast at the end would be
    // undefined behaviour.
    constexpr double limit = 9'223'372'036'854'775'808.0; // 2^63
    if (std::isnan(value))
        return QStringLiteral("0");
    if (value >= limit)
        return QString::number(std::numeric_limits<qint64>::max());
    if (value < -limit)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(static_cast<qint64>(value));
}

double clampedCornerRadius(double radius)
{
    const auto range = ImageAttachmentModel::cornerRadiusRange;
    // Written as a negated > so that NaN, which fails the comparison, ends at the lower bound as
    // well. A radius of -5 gives 0, 30 gives 24 and 8.5 stays 8.5.
    if (!(radius > range.lowerBound))
        return range.lowerBound;
    return radius > range.upperBound ? range.upperBound : radius;
}

/// What the lines of one block said, the last line of a key winning.
struct BlockFields
{
    std::optional<QUuid> id;
    std::optional<QString> storageId;
    double width = defaultWidth;
    double height = defaultHeight;
    std::optional<double> originalWidth;
    std::optional<double> originalHeight;
    double cornerRadius = defaultCornerRadius;
    QString altText;

    /// Reads the line when it begins with one of the keys, compared in the order written here.
    void readLine(QStringView line)
    {
        QStringView value;
        if (BlockLines::hasKey(line, u"id:", value))
            id = BlockLines::id(value);
        else if (BlockLines::hasKey(line, u"storageId:", value))
            storageId = value.toString();
        else if (BlockLines::hasKey(line, u"width:", value))
            width = decimalNumber(value).value_or(defaultWidth);
        else if (BlockLines::hasKey(line, u"height:", value))
            height = decimalNumber(value).value_or(defaultHeight);
        else if (BlockLines::hasKey(line, u"originalWidth:", value))
            originalWidth = decimalNumber(value).value_or(0.0);
        else if (BlockLines::hasKey(line, u"originalHeight:", value))
            originalHeight = decimalNumber(value).value_or(0.0);
        else if (BlockLines::hasKey(line, u"cornerRadius:", value))
            cornerRadius = decimalNumber(value).value_or(defaultCornerRadius);
        else if (BlockLines::hasKey(line, u"altText:", value))
            altText = BlockLines::unquoted(value);
    }
};

QJsonArray pairToJson(double first, double second)
{
    return QJsonArray{first, second};
}

std::optional<std::pair<double, double>> pairFromJson(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
        return std::nullopt;
    return std::pair{array[0].toDouble(), array[1].toDouble()};
}

std::optional<qint64> wholeNumberFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // An integer held as such is taken directly, because a detour through double would round some
    // values above 2^53: 9007199254740993 would come back as 9007199254740992.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    // Rejects fractions such as 2.5, and NaN, which never equals itself. The negated < also stops
    // infinities, which do equal their own trunc().
    if (number != std::trunc(number) || !(std::abs(number) < 9'223'372'036'854'775'808.0))
        return std::nullopt;
    return qint64(number);
}

} // namespace

QJsonObject CodableNSRange::toJson() const
{
    return QJsonObject{{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

std::optional<CodableNSRange> CodableNSRange::fromJson(const QJsonObject &object)
{
    const auto location = wholeNumberFromJson(object.value(QStringLiteral("location")));
    const auto length = wholeNumberFromJson(object.value(QStringLiteral("length")));
    if (!location || !length)
        return std::nullopt;
    return CodableNSRange{*location, *length};
}

ImageAttachmentModel::ImageAttachmentModel(QUuid id, QString storageId, QSizeF size, QSizeF originalSize,
                                           QPointF position, double cornerRadius, QString altText, QDateTime createdAt)
    : id(id)
    , storageId(std::move(storageId))
    , size(size)
    , originalSize(originalSize)
    , position(position)
    , cornerRadius(clampedCornerRadius(cornerRadius))
    , altText(std::move(altText))
    , createdAt(std::move(createdAt))
{
}

double ImageAttachmentModel::aspectRatio() const
{
    // A height that is zero, negative or NaN fails the test, so no division takes place. 800 by
    // 600 gives about 1.33.
    return originalSize.height() > 0 ? originalSize.width() / originalSize.height() : 1.0;
}

QString ImageAttachmentModel::kvmlBlock() const
{
    QStringList lines{
        QStringLiteral("```korvex-image"),
        QStringLiteral("---"),
        QStringLiteral("id: ") + Uuid::text(id),
        QStringLiteral("storageId: ") + storageId,
        QStringLiteral("width: ") + wholeNumber(size.width()),
        QStringLiteral("height: ") + wholeNumber(size.height()),
        QStringLiteral("cornerRadius: ") + wholeNumber(cornerRadius),
    };
    if (!altText.isEmpty())
        lines.append(QStringLiteral("altText: \"") + altText + u'"');
    // Left out when both sizes match, since fromKvmlBlock then falls back to size. The sides are
    // compared one by one because == on QSizeF is fuzzy. The uncut values count, so 400.2 against
    // 400.7 still writes the pair, both as 400.
    if (originalSize.width() != size.width() || originalSize.height() != size.height()) {
        lines.append(QStringLiteral("originalWidth: ") + wholeNumber(originalSize.width()));
        lines.append(QStringLiteral("originalHeight: ") + wholeNumber(originalSize.height()));
    }
    lines.append(QStringLiteral("---"));
    lines.append(QStringLiteral("```"));
    return lines.join(u'\n');
}

std::optional<ImageAttachmentModel> ImageAttachmentModel::fromKvmlBlock(QStringView blockText)
{
    BlockFields fields;
    for (const QStringView rawLine : BlockLines::Lines(blockText)) {
        const QStringView line = BlockLines::trimmed(rawLine);
        // Fence lines, tagged or not, and separators carry no field. They are skipped wherever
        // they stand, and the remaining lines may come in any order.
        if (BlockLines::hasPrefix(line, u"```") || BlockLines::is(line, u"---"))
            continue;
        fields.readLine(line);
    }
    if (!fields.storageId || fields.storageId->isEmpty())
        return std::nullopt;

    const QSizeF size(fields.width, fields.height);
    // One original side alone is ignored: with originalWidth 800 and no originalHeight,
    // originalSize equals size.
    const QSizeF originalSize =
        fields.originalWidth && fields.originalHeight ? QSizeF(*fields.originalWidth, *fields.originalHeight) : size;
    // A block without an id line gets a new random id on each read, so an id taken from one parse
    // of such a text does not match the next.
    return ImageAttachmentModel(fields.id ? *fields.id : Uuid::random(), std::move(*fields.storageId), size,
                                originalSize, QPointF(0, 0), fields.cornerRadius, std::move(fields.altText),
                                Clock::current().now());
}

QJsonObject ImageAttachmentModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), Uuid::text(id)},
        {QStringLiteral("storageId"), storageId},
        {QStringLiteral("size"), pairToJson(size.width(), size.height())},
        {QStringLiteral("originalSize"), pairToJson(originalSize.width(), originalSize.height())},
        {QStringLiteral("position"), pairToJson(position.x(), position.y())},
        {QStringLiteral("cornerRadius"), cornerRadius},
        {QStringLiteral("altText"), altText},
        {QStringLiteral("createdAt"), ReferenceDate::secondsOf(createdAt)},
    };
}

std::optional<ImageAttachmentModel> ImageAttachmentModel::fromJson(const QJsonObject &object)
{
    const QJsonValue storageIdValue = object.value(QStringLiteral("storageId"));
    const QJsonValue radiusValue = object.value(QStringLiteral("cornerRadius"));
    const QJsonValue altTextValue = object.value(QStringLiteral("altText"));
    const auto id = Uuid::parse(object.value(QStringLiteral("id")).toString());
    const auto size = pairFromJson(object.value(QStringLiteral("size")));
    const auto originalSize = pairFromJson(object.value(QStringLiteral("originalSize")));
    const auto position = pairFromJson(object.value(QStringLiteral("position")));
    const auto createdAt = ReferenceDate::fromSeconds(object.value(QStringLiteral("createdAt")));
    if (!id || !storageIdValue.isString() || !size || !originalSize || !position || !radiusValue.isDouble()
        || !altTextValue.isString() || !createdAt)
        return std::nullopt;

    // Filled field by field because the eight-value constructor would clamp the radius: a stored
    // 30 stays 30 here.
    ImageAttachmentModel model;
    model.id = *id;
    model.storageId = storageIdValue.toString();
    model.size = QSizeF(size->first, size->second);
    model.originalSize = QSizeF(originalSize->first, originalSize->second);
    model.position = QPointF(position->first, position->second);
    model.cornerRadius = radiusValue.toDouble();
    model.altText = altTextValue.toString();
    model.createdAt = *createdAt;
    return model;
}

bool operator==(const ImageAttachmentModel &a, const ImageAttachmentModel &b)
{
    // Compares sides and coordinates as plain doubles, since == on QSizeF and QPointF tolerates
    // small differences. A NaN in one of the numbers makes a model unequal even to itself.
    return a.id == b.id && a.storageId == b.storageId && a.size.width() == b.size.width()
           && a.size.height() == b.size.height() && a.originalSize.width() == b.originalSize.width()
           && a.originalSize.height() == b.originalSize.height() && a.position.x() == b.position.x()
           && a.position.y() == b.position.y() && a.cornerRadius == b.cornerRadius && a.altText == b.altText
           && a.createdAt == b.createdAt;
}
