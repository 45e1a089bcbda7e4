#pragma once

#include "app/context/Memory.h"

#include <QJsonObject>
#include <QList>

/// The text side of memory extraction: chunks, prompts, the text rules, near-duplicate filters and the
/// reading of a model's answer.
namespace MemoryExtraction {
inline constexpr qsizetype maxChunkSize = 6000;
inline constexpr qsizetype maxMemoryLength = 1000;
inline constexpr int maxHeuristicMemories = 5;
inline constexpr double recentRepeatThreshold = 0.7;
inline constexpr double batchRepeatThreshold = 0.6;

/// Chunks of at most 6000 characters, cut at paragraphs ("\n\n"), then at sentences (". ").
QStringList splitIntoChunks(const QString &text);
QString chunkInstructions(bool incremental);
QString chunkPrompt(const QString &chunk, int part, int count, bool incremental);
/// The answer's entries as memories; entries of an unknown type or out of bounds are dropped, contents have
/// their control characters made spaces and are cut to 1000 characters.
QList<Memory> memoriesFromAnswer(const QJsonObject &answer, const QString &documentId, const QDateTime &now);

/// Headings, sentence length and lists; at most five memories.
QList<Memory> extractHeuristically(const QString &text, const QString &documentId, const QDateTime &now);

/// Distinct lower-cased words split at U+0020 only: intersection over union.
double wordOverlap(const QString &a, const QString &b);
/// The new memories that repeat (same type, overlap above 0.7) none of the recent ones, in order.
QList<Memory> withoutRepeatsOf(const QList<Memory> &recent, const QList<Memory> &fresh);
/// The memories that repeat (same type, overlap above 0.6) no earlier member, in order.
QList<Memory> deduplicateWithinBatch(const QList<Memory> &batch);

/// Control characters made spaces and the text cut to `limit` characters.
QString cleanModelText(const QString &text, qsizetype limit);
} // namespace MemoryExtraction
