#include "app/settings/TranscriptCardTexts.h"

#include <QStringList>

namespace TranscriptCardTexts {
QString summary(const QSet<TranscriptAction> &chosen)
{
    QStringList titles;
    for (TranscriptAction action : allTranscriptActions()) {
        if (chosen.contains(action))
            titles.append(title(action));
    }
    return titles.isEmpty() ? QStringLiteral("No actions configured") : titles.join(QStringLiteral(", "));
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

QString chipIconName(TranscriptAction action)
{
    switch (action) {
    case TranscriptAction::takeNotes:
        return QStringLiteral("document-edit");
    case TranscriptAction::createActionItems:
        return QStringLiteral("checkbox");
    case TranscriptAction::sendSummaryEmail:
        return QStringLiteral("mail-message");
    case TranscriptAction::createFollowUpTasks:
        return QStringLiteral("go-next");
    case TranscriptAction::createStudyGuide:
        return QStringLiteral("accessories-dictionary");
    case TranscriptAction::summarizeKeyPoints:
        return QStringLiteral("view-list-text");
    case TranscriptAction::createFlashcards:
        return QStringLiteral("view-multiple-objects");
    case TranscriptAction::extractDefinitions:
        return QStringLiteral("format-text-bold");
    case TranscriptAction::organizeIdeas:
        return QStringLiteral("folder");
    case TranscriptAction::createActionPlan:
        return QStringLiteral("map-flat");
    case TranscriptAction::createMindMapOutline:
        return QStringLiteral("network-workgroup");
    case TranscriptAction::prioritizeIdeas:
        return QStringLiteral("view-sort");
    }
    return {};
}
} // namespace TranscriptCardTexts
