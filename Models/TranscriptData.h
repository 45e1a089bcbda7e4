#pragma once

#include "Models/TranscriptProcessingOption.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

/// The voice transcript kept with a document.
struct TranscriptData
{
    QUuid id;
    QString text;
    QDateTime recordedAt;
    /// Length of the recording in seconds.
    double duration;
    bool isProcessed;
    /// The chosen processing options; none when none were chosen yet.
    std::optional<QSet<TranscriptProcessingOption>> processingOptions;

    /// Makes a transcript from all of its fields.
    TranscriptData(QUuid id, QString text, QDateTime recordedAt, double duration, bool isProcessed,
                   std::optional<QSet<TranscriptProcessingOption>> processingOptions);

    /// The JSON object with one key per field; the date as ISO 8601 text in UTC, and
    /// "processingOptions" only when options were chosen.
    QJsonObject toJson() const;
    /// Reads the JSON form; none when a required key is missing or malformed, or an option is unknown.
    static std::optional<TranscriptData> fromJson(const QJsonObject &object);
};
