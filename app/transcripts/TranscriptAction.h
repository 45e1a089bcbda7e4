#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// Something the writing agent can do with a transcript, chosen per kind of recording.
enum class TranscriptAction {
    takeNotes,
    createActionItems,
    sendSummaryEmail,
    createFollowUpTasks,
    createStudyGuide,
    summarizeKeyPoints,
    createFlashcards,
    extractDefinitions,
    organizeIdeas,
    createActionPlan,
    createMindMapOutline,
    prioritizeIdeas,
};

/// The kind of a recording.
enum class TranscriptContextType { meeting, lecture, brainstorm };

/// Every action, in declaration order.
QList<TranscriptAction> allTranscriptActions();
/// The stored text of an action (its case name).
QString rawValue(TranscriptAction action);
/// The action whose raw value is exactly the text; none otherwise.
std::optional<TranscriptAction> transcriptActionFromRawValue(const QString &text);
/// The chip title ("Take Notes").
QString title(TranscriptAction action);
/// The name of the chip's symbol ("note.text").
QString iconName(TranscriptAction action);
/// The line the agent's prompt carries for the action.
QString promptDescription(TranscriptAction action);

/// Every kind of recording: meeting, lecture, brainstorm.
QList<TranscriptContextType> allTranscriptContextTypes();
/// The stored text of a kind (its case name).
QString rawValue(TranscriptContextType context);
/// "Meeting", "Lecture", "Brainstorm".
QString displayName(TranscriptContextType context);

inline size_t qHash(TranscriptAction action, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(action), seed);
}

inline size_t qHash(TranscriptContextType context, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(context), seed);
}
