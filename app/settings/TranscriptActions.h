#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

/// What "Sort it Out" may do with a transcript, in the order the actions are listed.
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

/// The kind of recording a transcript comes from, in the order the settings list them.
enum class TranscriptContextType { meeting, lecture, brainstorm };

/// The names, titles and choices of the transcript actions as the settings show them.
namespace TranscriptActions {
/// Every action, in enumeration order.
QList<TranscriptAction> all();
/// Every kind of recording, in enumeration order.
QList<TranscriptContextType> allContexts();
/// The stored text of an action (its case name).
QString rawValue(TranscriptAction action);
/// The action whose stored text is exactly the text; none otherwise.
std::optional<TranscriptAction> fromRawValue(const QString &text);
/// "Take Notes", "Action Items", ...
QString title(TranscriptAction action);
/// The freedesktop icon name shown beside the title.
QString iconName(TranscriptAction action);
/// "meeting", "lecture", "brainstorm".
QString rawValue(TranscriptContextType context);
/// "Meeting", "Lecture", "Brainstorm".
QString title(TranscriptContextType context);
/// The freedesktop icon name of a kind's card.
QString iconName(TranscriptContextType context);
/// The four actions a kind's card offers, in chip order.
QList<TranscriptAction> availableActions(TranscriptContextType context);
/// The actions chosen for a kind while nothing is stored.
QSet<TranscriptAction> defaultActions(TranscriptContextType context);
/// The titles of the chosen actions in enumeration order, joined by ", "; "No actions configured" for none.
QString summary(const QSet<TranscriptAction> &chosen);
/// The user-defaults key of a kind's chosen actions ("transcriptPrefs_meetingActions", ...).
QString defaultsKey(TranscriptContextType context);
} // namespace TranscriptActions
