#pragma once

#include "Models/TranscriptData.h"

#include <QByteArray>

#include <optional>

/// The text of a transcript file: one compact JSON object with the keys "id", "text", "recordedAt", "duration",
/// "isProcessed" and, only when options were chosen, "processingOptions", in that order. The date is UTC to whole
/// seconds with the suffix Z (2025-03-01T14:05:09Z).
QByteArray transcriptFileText(const TranscriptData &transcript);

/// Reads a transcript file; none when it is not such an object, a required key is missing or of the wrong type,
/// or the date has any other form (fractions of seconds and offsets are refused). Keys may come in any order and
/// unknown keys are ignored.
std::optional<TranscriptData> parseTranscriptFile(const QByteArray &bytes);
