/*
 * Converts a voice transcript to a JSON object and back. Reading gives none when a required value
 * is missing or unfit, so no half-filled transcript comes out. Dates and option sets have their
 * own pairs of helpers, and the option texts come from the shared raw values in both directions.
 */
#include "Models/TranscriptData.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {
using OptionSet = QSet<TranscriptProcessingOption>;

// Writes whole seconds in UTC, so a fraction that parseDate() read is dropped: 10:00:00.250+02:00
// becomes 08:00:00Z.
QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

/// Reads ISO 8601 date-time text with seconds, optional fractional seconds and a zone ("Z" or "+hh:mm").
std::optional<QDateTime> parseDate(const QJsonValue &value)
{
    // Stricter than Qt's own parser: the pattern demands seconds and a zone, and \A and \z bind it
    // to the whole text, so even a trailing line feed is refused.
    static const QRegularExpression form(
        QStringLiteral(R"(\A\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})\z)"));
    const QString text = value.toString();
    if (!value.isString() || !form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The pattern checks digits only; a month 13 passes it and is caught here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QJsonArray optionsArray(const OptionSet &options)
{
    QJsonArray array;
    // Walks the fixed option list because a QSet has no defined order; the same choice thus gives
    // the same array each time.
    for (TranscriptProcessingOption option : allTranscriptProcessingOptions()) {
        if (options.contains(option))
            array.append(rawValue(option));
    }
    return array;
}

/// Reads an array of option raw values; none when it is not such an array or names an unknown option.
std::optional<OptionSet> parseOptions(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    OptionSet options;
    for (const QJsonValue &element : value.toArray()) {
        const std::optional<TranscriptProcessingOption> option =
            element.isString() ? transcriptProcessingOptionFromRawValue(element.toString()) : std::nullopt;
        if (!option)
            return std::nullopt;
        // A repeated option collapses into one, and an empty array gives an empty set, which
        // differs from none.
        options.insert(*option);
    }
    return options;
}
} // namespace

TranscriptData::TranscriptData(QUuid id, QString text, QDateTime recordedAt, double duration, bool isProcessed,
                               std::optional<QSet<TranscriptProcessingOption>> processingOptions)
    : id(id)
    , text(std::move(text))
    , recordedAt(std::move(recordedAt))
    , duration(duration)
    , isProcessed(isProcessed)
    , processingOptions(std::move(processingOptions))
{
}

QJsonObject TranscriptData::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), Uuid::text(id)},
        {QStringLiteral("text"), text},
        {QStringLiteral("recordedAt"), dateText(recordedAt)},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("isProcessed"), isProcessed},
    };
    if (processingOptions)
        object.insert(QStringLiteral("processingOptions"), optionsArray(*processingOptions));
    return object;
}

std::optional<TranscriptData> TranscriptData::fromJson(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    const QJsonValue textValue = object.value(QStringLiteral("text"));
    const QJsonValue durationValue = object.value(QStringLiteral("duration"));
    const QJsonValue processedValue = object.value(QStringLiteral("isProcessed"));
    const QJsonValue optionsValue = object.value(QStringLiteral("processingOptions"));
    const std::optional<QUuid> id = idValue.isString() ? Uuid::parse(idValue.toString()) : std::nullopt;
    const std::optional<QDateTime> recordedAt = parseDate(object.value(QStringLiteral("recordedAt")));
    if (!id || !textValue.isString() || !recordedAt || !durationValue.isDouble() || !processedValue.isBool())
        return std::nullopt;
    // A missing or null key leaves the options at none, while a key that is present but malformed
    // fails the whole transcript.
    std::optional<OptionSet> options;
    if (!optionsValue.isUndefined() && !optionsValue.isNull()) {
        options = parseOptions(optionsValue);
        if (!options)
            return std::nullopt;
    }
    return TranscriptData(*id, textValue.toString(), *recordedAt, durationValue.toDouble(), processedValue.toBool(),
                          options);
}
