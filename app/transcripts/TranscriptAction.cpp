/*
 * Holds the fixed texts of the transcript actions and of the kinds of recording. Each action has
 * one row in a constant table, and the accessors read a column of it by using the enum value as
 * the index. The way back from stored text to an action is a search through the same table, so
 * both directions agree. Kinds of recording are few and use plain switches instead.
 */
#include "app/transcripts/TranscriptAction.h"

#include <array>

namespace {
// One row of the table: the raw text is what gets stored and looked up again, while title, icon
// and prompt are for display and for the agent.
struct ActionTexts
{
    TranscriptAction action;
    const char *raw;
    const char *title;
    const char *icon;
    const char *prompt;
};

// Rows must stand in the declaration order of the enum, because textsOf indexes by value and does
// not compare the action field. A new action needs its row at the same position and a larger array
// size; a row too few would leave null texts at the end. Changing a raw text makes choices stored
// under the old one unrecognised.
constexpr std::array<ActionTexts, 12> actionTable{{
    {TranscriptAction::takeNotes, "takeNotes", "Take Notes", "note.text",
     "Create detailed meeting notes with key discussion points"},
    {TranscriptAction::createActionItems, "createActionItems", "Action Items", "checklist",
     "Extract and list all action items with assignees and deadlines"},
    {TranscriptAction::sendSummaryEmail, "sendSummaryEmail", "Summary Email", "envelope",
     "Draft a professional summary email for attendees"},
    {TranscriptAction::createFollowUpTasks, "createFollowUpTasks", "Follow-up Tasks", "arrow.right.circle",
     "Create follow-up tasks for unresolved items"},
    {TranscriptAction::createStudyGuide, "createStudyGuide", "Study Guide", "text.book.closed",
     "Create a study guide with main concepts and examples"},
    {TranscriptAction::summarizeKeyPoints, "summarizeKeyPoints", "Key Points", "list.bullet.clipboard",
     "Summarize the key points and takeaways"},
    {TranscriptAction::createFlashcards, "createFlashcards", "Flashcards", "rectangle.on.rectangle",
     "Generate flashcards for terms and concepts"},
    {TranscriptAction::extractDefinitions, "extractDefinitions", "Definitions", "textformat.abc",
     "Extract and explain key definitions and terms"},
    {TranscriptAction::organizeIdeas, "organizeIdeas", "Organize Ideas", "folder",
     "Organize and categorize all ideas by theme"},
    {TranscriptAction::createActionPlan, "createActionPlan", "Action Plan", "map",
     "Create an actionable plan from the ideas"},
    {TranscriptAction::createMindMapOutline, "createMindMapOutline", "Mind Map",
     "point.3.filled.connected.trianglepath.dotted", "Create a hierarchical mind map outline"},
    {TranscriptAction::prioritizeIdeas, "prioritizeIdeas", "Prioritize", "arrow.up.arrow.down",
     "Rank and prioritize the ideas discussed"},
}};

// The enum counts from zero, so createStudyGuide has the value 4 and gets the fifth row. The index
// is not checked: the action must be a declared one.
const ActionTexts &textsOf(TranscriptAction action)
{
    return actionTable[static_cast<size_t>(action)];
}
} // namespace

QList<TranscriptAction> allTranscriptActions()
{
    QList<TranscriptAction> actions;
    for (const ActionTexts &row : actionTable)
        actions.append(row.action);
    return actions;
}

QString rawValue(TranscriptAction action)
{
    return QString::fromLatin1(textsOf(action).raw);
}

// The comparison is exact and respects case, so "takeNotes" is found and "TakeNotes" gives none;
// callers decide what an unknown text means.
std::optional<TranscriptAction> transcriptActionFromRawValue(const QString &text)
{
    for (const ActionTexts &row : actionTable) {
        if (text == QLatin1String(row.raw))
            return row.action;
    }
    return std::nullopt;
}

QString title(TranscriptAction action)
{
    return QString::fromLatin1(textsOf(action).title);
}

QString iconName(TranscriptAction action)
{
    return QString::fromLatin1(textsOf(action).icon);
}

QString promptDescription(TranscriptAction action)
{
    return QString::fromLatin1(textsOf(action).prompt);
}

// Written by hand, so a new kind has to be added here as well: TranscriptPreferences loads its
// sets and orders its prompt by this list.
QList<TranscriptContextType> allTranscriptContextTypes()
{
    return {TranscriptContextType::meeting, TranscriptContextType::lecture, TranscriptContextType::brainstorm};
}

QString rawValue(TranscriptContextType context)
{
    switch (context) {
    case TranscriptContextType::meeting:
        return QStringLiteral("meeting");
    case TranscriptContextType::lecture:
        return QStringLiteral("lecture");
    case TranscriptContextType::brainstorm:
        return QStringLiteral("brainstorm");
    }
    // Reached only by a value outside the enum, for which the result is a null string; leaving out
    // a default label lets the compiler warn about an unhandled kind.
    return {};
}

QString displayName(TranscriptContextType context)
{
    switch (context) {
    case TranscriptContextType::meeting:
        return QStringLiteral("Meeting");
    case TranscriptContextType::lecture:
        return QStringLiteral("Lecture");
    case TranscriptContextType::brainstorm:
        return QStringLiteral("Brainstorm");
    }
    return {};
}
