#pragma once

#include "app/settings/TranscriptActions.h"

#include <QObject>
#include <QSet>

class UserDefaults;

/// The actions chosen for each kind of recording, as the "Transcript Processing" card edits them: kept in the
/// user defaults under "transcriptPrefs_<kind>Actions" as lists of the actions' stored texts, the kind's defaults
/// while nothing is stored. Main thread.
class TranscriptActionSettings : public QObject
{
    Q_OBJECT

public:
    explicit TranscriptActionSettings(UserDefaults &defaults, QObject *parent = nullptr);

    /// The actions chosen for the kind; stored texts of no action are skipped.
    QSet<TranscriptAction> actions(TranscriptContextType context) const;
    /// Replaces the kind's choice and stores it at once; observers hear only a different set.
    void setActions(const QSet<TranscriptAction> &actions, TranscriptContextType context);
    /// Adds the action to the kind's choice, or takes it out when it is there.
    void toggle(TranscriptAction action, TranscriptContextType context);

Q_SIGNALS:
    void actionsChanged(TranscriptContextType context);

private:
    UserDefaults &m_defaults;
};
