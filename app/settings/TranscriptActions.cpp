/*
 * Holds the fixed texts of the transcript actions in one table and derives the rest from its
 * order. Lookups by action index the table directly, while the way back from a stored text
 * searches it. The actions a kind of recording offers, and its defaults, are slices of the same
 * order, so the table, TranscriptAction and TranscriptContextType have to be changed together.
 */
#include "app/settings/TranscriptActions.h"

#include <array>

namespace {
struct ActionTexts
{
    TranscriptAction action;
    const char16_t *rawValue;
    const char16_t *title;
    const char16_t *icon;
};

// Row n must describe the action whose enumeration value is n, since textsOf() does not search.
// The rows also come in groups of four, one group for each kind in the order of
// TranscriptContextType; moving a row to another group changes which card offers it.
constexpr std::array<ActionTexts, 12> actionTexts{{
    {TranscriptAction::takeNotes, u"takeNotes", u"Take Notes", u"document-edit"},
    {TranscriptAction::createActionItems, u"createActionItems", u"Action Items", u"checkbox"},
    {TranscriptAction::sendSummaryEmail, u"sendSummaryEmail", u"Summary Email", u"mail-message"},
    {TranscriptAction::createFollowUpTasks, u"createFollowUpTasks", u"Follow-up Tasks", u"go-next"},
    {TranscriptAction::createStudyGuide, u"createStudyGuide", u"Study Guide", u"accessories-dictionary"},
    {TranscriptAction::summarizeKeyPoints, u"summarizeKeyPoints", u"Key Points", u"view-list-text"},
    {TranscriptAction::createFlashcards, u"createFlashcards", u"Flashcards", u"view-multiple-objects"},
    {TranscriptAction::extractDefinitions, u"extractDefinitions", u"Definitions", u"format-text-bold"},
    {TranscriptAction::organizeIdeas, u"organizeIdeas", u"Organize Ideas", u"folder"},
    {TranscriptAction::createActionPlan, u"createActionPlan", u"Action Plan", u"map-flat"},
    {TranscriptAction::createMindMapOutline, u"createMindMapOutline", u"Mind Map", u"network-workgroup"},
    {TranscriptAction::prioritizeIdeas, u"prioritizeIdeas", u"Prioritize", u"view-sort"},
}};

// Takes the enumeration value as the row number, so it must lie in 0..11; std::array's operator[]
// does not check it.
const ActionTexts &textsOf(TranscriptAction action)
{
    return actionTexts[std::size_t(action)];
}
} // namespace

namespace TranscriptActions {
QList<TranscriptAction> all()
{
    QList<TranscriptAction> actions;
    for (const ActionTexts &texts : actionTexts)
        actions.append(texts.action);
    return actions;
}

QList<TranscriptContextType> allContexts()
{
    return {TranscriptContextType::meeting, TranscriptContextType::lecture, TranscriptContextType::brainstorm};
}

// This text ends up in the user defaults. Changing it for an action makes choices stored earlier
// unreadable to fromRawValue().
QString rawValue(TranscriptAction action)
{
    return QString::fromUtf16(textsOf(action).rawValue);
}

std::optional<TranscriptAction> fromRawValue(const QString &text)
{
    for (const ActionTexts &texts : actionTexts) {
        // The view finds its length from the terminating zero and copies nothing. The whole text
        // must match, case included: "TakeNotes" finds no action.
        if (text == QStringView(texts.rawValue))
            return texts.action;
    }
    return std::nullopt;
}

QString title(TranscriptAction action)
{
    return QString::fromUtf16(textsOf(action).title);
}

QString iconName(TranscriptAction action)
{
    return QString::fromUtf16(textsOf(action).icon);
}

// Also forms the middle of defaultsKey(), so a changed text here would leave the stored choices
// under a key that is no longer read.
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
    return {};
}

QString title(TranscriptContextType context)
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

QString iconName(TranscriptContextType context)
{
    switch (context) {
    case TranscriptContextType::meeting:
        return QStringLiteral("system-users");
    case TranscriptContextType::lecture:
        return QStringLiteral("accessories-dictionary");
    case TranscriptContextType::brainstorm:
        return QStringLiteral("dialog-information");
    }
    return {};
}

QList<TranscriptAction> availableActions(TranscriptContextType context)
{
    const QList<TranscriptAction> every = all();
    // Cuts the kind's group of four out of the list. For lecture, value 1, it starts at 4 and
    // gives createStudyGuide, summarizeKeyPoints, createFlashcards and extractDefinitions.
    return every.mid(4 * qsizetype(context), 4);
}

QSet<TranscriptAction> defaultActions(TranscriptContextType context)
{
    const QList<TranscriptAction> offered = availableActions(context);
    // The first two of the group, so row order decides the defaults as well: a brainstorm starts
    // with organizeIdeas and createActionPlan.
    return {offered[0], offered[1]};
}

QString summary(const QSet<TranscriptAction> &chosen)
{
    QStringList titles;
    // Walks the full list and not the set, whose order is arbitrary: prioritizeIdeas and takeNotes
    // chosen in either order give "Take Notes, Prioritize".
    for (TranscriptAction action : all()) {
        if (chosen.contains(action))
            titles.append(title(action));
    }
    return titles.isEmpty() ? QStringLiteral("No actions configured") : titles.join(QStringLiteral(", "));
}

QString defaultsKey(TranscriptContextType context)
{
    return QStringLiteral("transcriptPrefs_") + rawValue(context) + QStringLiteral("Actions");
}
} // namespace TranscriptActions
