/*
 * Reads and writes one list of action texts per kind of recording, straight from and to the user
 * defaults. No copy is kept here, so each call to actions() sees what is stored at that moment.
 */
#include "app/settings/TranscriptActionSettings.h"

#include "platform/UserDefaults.h"

TranscriptActionSettings::TranscriptActionSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
}

QSet<TranscriptAction> TranscriptActionSettings::actions(TranscriptContextType context) const
{
    const QString key = TranscriptActions::defaultsKey(context);
    // Tests for the key, not for an empty list: a user who switched off every action has an empty
    // list stored, and must not get the defaults back.
    if (!m_defaults.contains(key))
        return TranscriptActions::defaultActions(context);
    QSet<TranscriptAction> chosen;
    for (const QString &text : m_defaults.stringListValue(key)) {
        if (const std::optional<TranscriptAction> action = TranscriptActions::fromRawValue(text))
            chosen.insert(*action);
    }
    return chosen;
}

void TranscriptActionSettings::setActions(const QSet<TranscriptAction> &actions, TranscriptContextType context)
{
    // Compared before the write, which would make both sides equal. Storing the defaults over
    // nothing therefore writes the key but emits no signal.
    const bool changed = actions != this->actions(context);
    QStringList texts;
    // Goes through the enumeration because a QSet has no fixed order; the same choice is thus
    // stored as the same list.
    for (TranscriptAction action : TranscriptActions::all()) {
        if (actions.contains(action))
            texts.append(TranscriptActions::rawValue(action));
    }
    m_defaults.setValue(TranscriptActions::defaultsKey(context), texts);
    if (changed)
        Q_EMIT actionsChanged(context);
}

void TranscriptActionSettings::toggle(TranscriptAction action, TranscriptContextType context)
{
    QSet<TranscriptAction> chosen = actions(context);
    if (!chosen.remove(action))
        chosen.insert(action);
    setActions(chosen, context);
}
