/*
 * Keeps one set of actions per kind of recording in memory and mirrors it to the user defaults.
 * The constructor fills the sets from stored JSON or from the built-in defaults; later reads use
 * memory alone. A change goes to memory, then to the defaults, then out as a signal. The prompt
 * text is built from the same sets, with kinds and actions in their fixed list order.
 */
#include "app/transcripts/TranscriptPreferences.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {
/// The strings of a stored JSON array text; none for anything else.
std::optional<QStringList> storedStrings(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &element : document.array()) {
        // One element of another type rejects the whole list: ["takeNotes", 3] gives none, and the
        // constructor then uses the kind's defaults.
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

// Walks the full action list instead of the set, whose order is unspecified, so equal sets give
// the same text. An empty set becomes "[]", which storedStrings reads back as an empty list and
// not as none.
QString arrayText(const QSet<TranscriptAction> &actions)
{
    QJsonArray array;
    for (TranscriptAction action : allTranscriptActions()) {
        if (actions.contains(action))
            array.append(rawValue(action));
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
} // namespace

TranscriptPreferences &TranscriptPreferences::shared()
{
    // Built on the first call, which is also when the stored sets are read.
    static TranscriptPreferences instance(UserDefaults::standard());
    return instance;
}

TranscriptPreferences::TranscriptPreferences(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    for (TranscriptContextType context : allTranscriptContextTypes()) {
        const std::optional<QStringList> stored =
            m_defaults.contains(key(context)) ? storedStrings(m_defaults.value(key(context))) : std::nullopt;
        // Only a missing or unreadable value leads to the defaults; a stored empty list goes on
        // below and stays an empty set.
        if (!stored) {
            m_actions.insert(context, defaultActions(context));
            continue;
        }
        QSet<TranscriptAction> actions;
        for (const QString &text : *stored) {
            // An unknown name is skipped without rejecting the rest. If no name is known, the set
            // ends up empty, not at the defaults.
            if (const std::optional<TranscriptAction> action = transcriptActionFromRawValue(text))
                actions.insert(*action);
        }
        m_actions.insert(context, actions);
    }
}

QString TranscriptPreferences::key(TranscriptContextType context)
{
    switch (context) {
    case TranscriptContextType::meeting:
        return meetingActionsKey;
    case TranscriptContextType::lecture:
        return lectureActionsKey;
    case TranscriptContextType::brainstorm:
        return brainstormActionsKey;
    }
    return {};
}

QSet<TranscriptAction> TranscriptPreferences::defaultActions(TranscriptContextType context)
{
    switch (context) {
    case TranscriptContextType::meeting:
        return {TranscriptAction::takeNotes, TranscriptAction::createActionItems};
    case TranscriptContextType::lecture:
        return {TranscriptAction::createStudyGuide, TranscriptAction::summarizeKeyPoints};
    case TranscriptContextType::brainstorm:
        return {TranscriptAction::organizeIdeas, TranscriptAction::createActionPlan};
    }
    return {};
}

QSet<TranscriptAction> TranscriptPreferences::actions(TranscriptContextType context) const
{
    return m_actions.value(context);
}

void TranscriptPreferences::setActions(const QSet<TranscriptAction> &actions, TranscriptContextType context)
{
    // Compared before the insert, since afterwards the old set is gone.
    const bool changed = m_actions.value(context) != actions;
    m_actions.insert(context, actions);
    m_defaults.setValue(key(context), arrayText(actions));
    // Emitted last, so a listener that reads the set or the prompt text finds the new state.
    if (changed)
        Q_EMIT actionsChanged(context);
}

QString TranscriptPreferences::promptText() const
{
    QStringList lines{QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:"), QString()};
    for (TranscriptContextType context : allTranscriptContextTypes()) {
        const QSet<TranscriptAction> actions = m_actions.value(context);
        if (actions.isEmpty())
            continue;
        // The plural is made by adding "S" to the upper-case name: "Brainstorm" gives "FOR
        // BRAINSTORMS, the user prefers:".
        lines.append(QStringLiteral("FOR ") + displayName(context).toUpper() + QStringLiteral("S, the user prefers:"));
        for (TranscriptAction action : allTranscriptActions()) {
            if (actions.contains(action))
                lines.append(QStringLiteral("- ") + promptDescription(action));
        }
        lines.append(QString());
    }
    // The last entry is an empty string, so the join ends in a line break; with all sets empty the
    // result is the header and one "\n".
    return lines.join(QLatin1Char('\n'));
}
