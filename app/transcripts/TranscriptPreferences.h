#pragma once

#include "app/transcripts/TranscriptAction.h"

#include <QHash>
#include <QObject>
#include <QSet>

class UserDefaults;

/// What the user wants the writing agent to do with a transcript, per kind of recording, kept in the user
/// defaults under "transcriptPrefs_meetingActions", "transcriptPrefs_lectureActions" and
/// "transcriptPrefs_brainstormActions". Each set is stored as the JSON text of an array of raw values: the INI
/// file reads a one-element list back as a plain string and an empty list as nothing, which would turn a chosen
/// empty set back into the defaults. Read once at construction; main thread only.
class TranscriptPreferences : public QObject
{
    Q_OBJECT

public:
    static inline const QString meetingActionsKey = QStringLiteral("transcriptPrefs_meetingActions");
    static inline const QString lectureActionsKey = QStringLiteral("transcriptPrefs_lectureActions");
    static inline const QString brainstormActionsKey = QStringLiteral("transcriptPrefs_brainstormActions");

    /// The process's instance over the standard user defaults.
    static TranscriptPreferences &shared();

    /// Loads the three sets; a key never written, or a value that is not a list of strings, gives the kind's
    /// defaults; strings naming no action are dropped. Writes nothing.
    explicit TranscriptPreferences(UserDefaults &defaults, QObject *parent = nullptr);

    /// The user defaults key of a kind.
    static QString key(TranscriptContextType context);
    /// The set used while nothing is stored for the kind.
    static QSet<TranscriptAction> defaultActions(TranscriptContextType context);

    /// The kind's current set.
    QSet<TranscriptAction> actions(TranscriptContextType context) const;
    /// Replaces the kind's set and stores it, also when it is unchanged; actionsChanged only on a change.
    void setActions(const QSet<TranscriptAction> &actions, TranscriptContextType context);

    /// The block of the agent's prompt: a header line, an empty line, then for each kind with a non-empty set its
    /// "FOR MEETINGS, the user prefers:" line, one "- " line per action and an empty line; ends with "\n".
    QString promptText() const;

Q_SIGNALS:
    /// A kind's set changed.
    void actionsChanged(TranscriptContextType context);

private:
    UserDefaults &m_defaults;
    QHash<TranscriptContextType, QSet<TranscriptAction>> m_actions;
};
