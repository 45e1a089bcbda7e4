#include "Models/ImageAttachmentModel.h"

#include "Models/BlockLines.h"
#include "Models/ReferenceDate.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace {

enum class Key { Id, StorageId, Width, Height, OriginalWidth, OriginalHeight, CornerRadius, AltText };

/// The block's keys in the order a line is compared with them.
constexpr std::pair<std::u16string_view, Key> blockKeys[] = {
    {u"id:", Key::Id},
    {u"storageId:", Key::StorageId},
    {u"width:", Key::Width},
    {u"height:", Key::Height},
    {u"originalWidth:", Key::OriginalWidth},
    {u"originalHeight:", Key::OriginalHeight},
    {u"cornerRadius:", Key::CornerRadius},
    {u"altText:", Key::AltText},
};

constexpr double defaultWidth = 400.0;
constexpr double defaultHeight = 300.0;
constexpr double defaultCornerRadius = 8.0;

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    return text;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

/// Whether the whole text is a decimal number: sign, digits, fraction and exponent as usual.
bool isDecimalNumberText(QStringView text)
{
    qsizetype i = 0;
    const auto skipSign = [&] {
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
    };
    const auto skipDigits = [&] {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - start;
    };
    skipSign();
    qsizetype mantissaDigits = skipDigits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        mantissaDigits += skipDigits();
    }
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        skipSign();
        if (skipDigits() == 0)
            return false;
    }
    return i == text.size();
}

/// The value as a number; a value too large for a 64-bit float reads as an infinity.
std::optional<double> number(QStringView text)
{
    if (!isDecimalNumberText(text))
        return std::nullopt;
    return QLocale::c().toDouble(text);
}

/// The value cut toward zero to a 64-bit signed integer; beyond that range it saturates, NaN gives 0.
QString wholeNumber(double value)
{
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
    if (!(radius > range.lowerBound))
        return range.lowerBound;
    return radius > range.upperBound ? range.upperBound : radius;
}

QString unquoted(QStringView value)
{
    if (value.startsWith(u'"') && value.endsWith(u'"'))
        return value.size() < 2 ? QString() : value.sliced(1, value.size() - 2).toString();
    return value.toString();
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

    void readLine(QStringView line)
    {
        for (const auto &[name, key] : blockKeys) {
            const QStringView keyText(name.data(), qsizetype(name.size()));
            if (line.startsWith(keyText)) {
                apply(key, trimmedSpacesAndTabs(line.sliced(keyText.size())));
                return;
            }
        }
    }

    void apply(Key key, QStringView value)
    {
        switch (key) {
        case Key::Id:
            id = Uuid::parse(value);
            break;
        case Key::StorageId:
            storageId = value.toString();
            break;
        case Key::Width:
            width = number(value).value_or(defaultWidth);
            break;
        case Key::Height:
            height = number(value).value_or(defaultHeight);
            break;
        case Key::OriginalWidth:
            originalWidth = number(value).value_or(0.0);
            break;
        case Key::OriginalHeight:
            originalHeight = number(value).value_or(0.0);
            break;
        case Key::CornerRadius:
            cornerRadius = number(value).value_or(defaultCornerRadius);
            break;
        case Key::AltText:
            altText = unquoted(value);
            break;
        }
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
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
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
                                           QPointF position, double cornerRadius, QString altText,
                                           QDateTime createdAt)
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
    if (originalSize.width() != size.width() || originalSize.height() != size.height()) {
        lines.append(QStringLiteral("originalWidth: ") + wholeNumber(originalSize.width()));
        lines.append(QStringLiteral("originalHeight: ") + wholeNumber(originalSize.height()));
    }
    lines.append(QStringLiteral("---"));
    lines.append(QStringLiteral("```"));
    return lines.join(u'\n');
}

std::optional<ImageAttachmentModel> ImageAttachmentModel::fromKvmlBlock(const QString &blockText)
{
    BlockFields fields;
    for (const QStringView rawLine : BlockLines::split(blockText)) {
        const QStringView line = trimmedSpacesAndTabs(rawLine);
        if (line.startsWith(u"```") || line == u"---")
            continue;
        fields.readLine(line);
    }
    if (!fields.storageId || fields.storageId->isEmpty())
        return std::nullopt;

    const QSizeF size(fields.width, fields.height);
    const QSizeF originalSize = fields.originalWidth && fields.originalHeight
                                    ? QSizeF(*fields.originalWidth, *fields.originalHeight)
                                    : size;
    return ImageAttachmentModel(fields.id.value_or(Uuid::random()), *fields.storageId, size, originalSize,
                                QPointF(0, 0), fields.cornerRadius, fields.altText, Clock::current().now());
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
    if (!id || !storageIdValue.isString() || !size || !originalSize || !position
        || !radiusValue.isDouble() || !altTextValue.isString() || !createdAt)
        return std::nullopt;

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
    return a.id == b.id && a.storageId == b.storageId && a.size.width() == b.size.width()
           && a.size.height() == b.size.height() && a.originalSize.width() == b.originalSize.width()
           && a.originalSize.height() == b.originalSize.height() && a.position.x() == b.position.x()
           && a.position.y() == b.position.y() && a.cornerRadius == b.cornerRadius && a.altText == b.altText
           && a.createdAt == b.createdAt;
}
