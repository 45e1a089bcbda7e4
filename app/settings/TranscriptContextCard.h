#pragma once

#include "app/transcripts/TranscriptAction.h"

#include <QList>
#include <QWidget>

class CapsuleButton;
class KorvexTransition;
class QLabel;
class RowButton;
class TranscriptPreferences;

/// One kind of recording in the "Transcript Processing" card: a header ("After a Meeting", the summary of the
/// chosen actions, a chevron) that expands or collapses the chips of the kind's four actions; a chip toggles its
/// action in the transcript preferences the writing agent reads. Made collapsed. On screen the chips fade and
/// unfold from the top along the settings' spring, unless motion is reduced.
class TranscriptContextCard : public QWidget
{
    Q_OBJECT

public:
    TranscriptContextCard(TranscriptContextType context, TranscriptPreferences &preferences, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void toggleExpanded();
    /// With reduced motion the chips show or go at once.
    void setReducesMotion(bool reduce);
    /// How far the chips are unfolded now: 0 gone, 1 all there.
    qreal chipsShown() const;
    bool isMoving() const;
    RowButton *header() const { return m_header; }
    QLabel *summary() const { return m_summary; }
    QList<CapsuleButton *> chips() const { return m_chips; }

private:
    /// Adds the action to the kind's set, or takes it out when it is there.
    void toggle(TranscriptAction action);
    void showChoice();
    void showUnfolding();

    TranscriptContextType m_context;
    TranscriptPreferences &m_preferences;
    RowButton *m_header = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_chipArea = nullptr;
    QList<CapsuleButton *> m_chips;
    bool m_expanded = false;
    bool m_reducesMotion = false;
    KorvexTransition *m_unfolding;
};
