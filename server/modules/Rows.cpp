#include "server/modules/Rows.h"

#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "server/BackendError.h"

#include <QRandomGenerator>
#include <QVariant>

#include <cmath>

namespace Rows {

QString selectList(const Columns &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const Column &column : columns)
        names.append(column.name);
    return names.join(QStringLiteral(", "));
}

QJsonObject object(const QSqlQuery &query, const Columns &columns)
{
    QJsonObject result;
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant value = query.value(i);
        if (value.isNull())
            continue;
        const Column &column = columns[i];
        switch (column.type) {
        case ColumnType::text:
            result.insert(column.name, value.toString());
            break;
        case ColumnType::number:
            result.insert(column.name, value.toDouble());
            break;
        case ColumnType::boolean:
            result.insert(column.name, value.toLongLong() != 0);
            break;
        }
    }
    return result;
}

QJsonArray array(QSqlQuery &query, const Columns &columns)
{
    QJsonArray result;
    while (query.next())
        result.append(object(query, columns));
    return result;
}

QJsonValue firstOrNull(QSqlQuery &query, const Columns &columns)
{
    if (!query.next())
        return QJsonValue(QJsonValue::Null);
    return object(query, columns);
}

QString newRecordId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

double nowMs()
{
    return double(Clock::current().now().toMSecsSinceEpoch());
}

} // namespace Rows

namespace Args {

namespace {
[[noreturn]] void refuse(const QString &function, const QString &name, const QString &problem)
{
    throw BackendError(QStringLiteral("%1: argument \"%2\" %3").arg(function, name, problem));
}

QString sizeText(qsizetype bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

void checkSize(const QString &function, const QString &name, const QString &value, qsizetype maxBytes)
{
    // A UTF-16 unit is at most 3 bytes of UTF-8, so short texts need no conversion.
    if (value.size() * 3 <= maxBytes)
        return;
    if (value.toUtf8().size() > maxBytes)
        refuse(function, name, QStringLiteral("is larger than %1").arg(sizeText(maxBytes)));
}
} // namespace

QString text(const QString &function, const QJsonObject &args, const QString &name, qsizetype maxBytes)
{
    const QString value = args.value(name).toString();
    checkSize(function, name, value, maxBytes);
    return value;
}

std::optional<QString> optionalText(const QString &function, const QJsonObject &args, const QString &name,
                                    qsizetype maxBytes)
{
    if (!args.contains(name))
        return std::nullopt;
    return text(function, args, name, maxBytes);
}

QString uuid(const QString &function, const QJsonObject &args, const QString &name)
{
    const QString value = args.value(name).toString();
    const std::optional<QUuid> id = Uuid::parse(value);
    if (!id)
        refuse(function, name, QStringLiteral("must be a UUID text"));
    return Uuid::text(*id);
}

double wholeNumber(const QString &function, const QJsonObject &args, const QString &name, double minimum,
                   double maximum)
{
    const double value = args.value(name).toDouble();
    if (!std::isfinite(value) || std::trunc(value) != value)
        refuse(function, name, QStringLiteral("must be a whole number"));
    if (value < minimum || value > maximum)
        refuse(function, name, QStringLiteral("is out of range"));
    return value;
}

int limit(const QJsonObject &args, const QString &name, int maximum)
{
    const double value = args.value(name).toDouble();
    if (!(value >= 1)) // also NaN
        return 1;
    if (value >= maximum)
        return maximum;
    return int(std::floor(value));
}

} // namespace Args
