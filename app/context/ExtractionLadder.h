#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// What the memory engine remembers of one document during this run.
struct DocumentSighting
{
    std::optional<size_t> contentHash;
    /// Characters of the text when it was last mined or judged not worth mining; 0 when never seen.
    qsizetype contentLength = 0;
    std::optional<QDateTime> extractedAt;
};

/// The decision for one hand-over of a document's text: mine a part of it, or skip it with a log line.
struct ExtractionPlan
{
    bool extract = false;
    /// The text to mine (when extracting).
    QString text;
    bool incremental = false;
    /// Whether the skip records the text's hash and length as seen.
    bool recordsSighting = false;
    QString logLine;
};

namespace ExtractionLadder {
inline constexpr qsizetype minNewContentLength = 200;
inline constexpr qsizetype initialExtractionLimit = 1000;
inline constexpr qsizetype shrunkTailLength = 400;
inline constexpr qint64 cooldownSeconds = 300;

size_t contentHash(const QString &content);
/// Runs the checks in order: unchanged text, the choice of text, too short, cooldown (unless forced),
/// another extraction running.
ExtractionPlan plan(const DocumentSighting &sighting, bool isExtracting, const QString &title, const QString &content,
                    bool force, const QDateTime &now);
} // namespace ExtractionLadder
