#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// What to do with a voice transcript.
enum class TranscriptProcessingOption { summarize, turnIntoNotes, sortItOut };

/// Every option, in the order the options sheet lists them.
inline QList<TranscriptProcessingOption> allTranscriptProcessingOptions()
{
    return {TranscriptProcessingOption::summarize, TranscriptProcessingOption::turnIntoNotes,
            TranscriptProcessingOption::sortItOut};
}

/// The stored text of an option (its case name).
inline QString rawValue(TranscriptProcessingOption option)
{
    switch (option) {
    case TranscriptProcessingOption::summarize:
        return QStringLiteral("summarize");
    case TranscriptProcessingOption::turnIntoNotes:
        return QStringLiteral("turnIntoNotes");
    case TranscriptProcessingOption::sortItOut:
        return QStringLiteral("sortItOut");
    }
    return {};
}

/// The option whose raw value is exactly the text; none otherwise.
inline std::optional<TranscriptProcessingOption> transcriptProcessingOptionFromRawValue(const QString &text)
{
    for (TranscriptProcessingOption option : allTranscriptProcessingOptions()) {
        if (rawValue(option) == text)
            return option;
    }
    return std::nullopt;
}

/// The title the options sheet shows.
inline QString displayName(TranscriptProcessingOption option)
{
    switch (option) {
    case TranscriptProcessingOption::summarize:
        return QStringLiteral("Summarize");
    case TranscriptProcessingOption::turnIntoNotes:
        return QStringLiteral("Turn into Notes");
    case TranscriptProcessingOption::sortItOut:
        return QStringLiteral("Sort it Out");
    }
    return {};
}

/// The description the options sheet shows under the title.
inline QString detail(TranscriptProcessingOption option)
{
    switch (option) {
    case TranscriptProcessingOption::summarize:
        return QStringLiteral("Create a concise summary of the key points");
    case TranscriptProcessingOption::turnIntoNotes:
        return QStringLiteral("Convert into structured notes with headings");
    case TranscriptProcessingOption::sortItOut:
        return QStringLiteral("AI takes full control - organizes content, searches web");
    }
    return {};
}

/// The name of the symbol image the options sheet shows.
inline QString iconName(TranscriptProcessingOption option)
{
    switch (option) {
    case TranscriptProcessingOption::summarize:
        return QStringLiteral("doc.text");
    case TranscriptProcessingOption::turnIntoNotes:
        return QStringLiteral("list.bullet.rectangle");
    case TranscriptProcessingOption::sortItOut:
        return QStringLiteral("sparkles");
    }
    return {};
}

/// Hashes by case, so options can be kept in a QSet.
inline size_t qHash(TranscriptProcessingOption option, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(option), seed);
}
