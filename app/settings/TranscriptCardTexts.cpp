/*
 * Turns a set of chosen actions into one line of text and a kind of recording into the name of its
 * symbol, without keeping any state.
 */
#include "app/settings/TranscriptCardTexts.h"

#include <QStringList>

namespace TranscriptCardTexts {
QString summary(const QSet<TranscriptAction> &chosen)
{
    QStringList titles;
    // The set has no order of its own, so the full list decides the order of the titles.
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
        return QStringLiteral("person.3");
    case TranscriptContextType::lecture:
        return QStringLiteral("book");
    case TranscriptContextType::brainstorm:
        return QStringLiteral("lightbulb");
    }
    return {};
}
} // namespace TranscriptCardTexts
