#pragma once

#include "app/settings/TranscriptActions.h"

#include <QList>
#include <QWidget>

class CapsuleButton;
class QLabel;
class RowButton;
class TranscriptActionSettings;

/// One kind of recording in the "Transcript Processing" card: a header ("After a Meeting", the summary of the
/// chosen actions, a chevron) that expands or collapses the chips of the kind's four actions; a chip toggles its
/// action. Made collapsed.
class TranscriptContextCard : public QWidget
{
    Q_OBJECT

public:
    TranscriptContextCard(TranscriptContextType context, TranscriptActionSettings &settings,
                          QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void toggleExpanded();
    RowButton *header() const { return m_header; }
    QLabel *summary() const { return m_summary; }
    QList<CapsuleButton *> chips() const { return m_chips; }

private:
    void showChoice();

    TranscriptContextType m_context;
    TranscriptActionSettings &m_settings;
    RowButton *m_header = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_chipArea = nullptr;
    QList<CapsuleButton *> m_chips;
    bool m_expanded = false;
};
