#pragma once

#include "Models/InlineDiff.h"

#include <QWidget>

class QPushButton;

/// The card on which the user decides about one pending AI edit placed in the text: a header with a close
/// control, the reason for the edit, a before-and-after preview that starts collapsed, and Reject and Accept.
/// It keeps no state but the preview's and changes nothing itself: every decision leaves it as a signal. It has
/// no keyboard shortcuts.
class InlineDiffControlsView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool previewExpanded READ isPreviewExpanded WRITE setPreviewExpanded NOTIFY previewExpandedChanged)

public:
    static constexpr int inset = 16;
    /// The card's widest, its inset included.
    static constexpr int maximumCardWidth = 380;

    explicit InlineDiffControlsView(const InlineDiff &diff, QWidget *parent = nullptr);

    const InlineDiff &diff() const { return m_diff; }
    /// Whether the Before and After panes are shown; starts false.
    bool isPreviewExpanded() const { return m_previewExpanded; }
    void setPreviewExpanded(bool expanded);

Q_SIGNALS:
    void acceptRequested();
    void rejectRequested();
    /// The close control: the card should go without a decision.
    void dismissRequested();
    void previewExpandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeReason();
    QWidget *makePreview();
    QWidget *makePane(const QString &label, const QColor &color, const QString &text, bool before);
    QWidget *makeActions();
    void showPreviewState();

    InlineDiff m_diff;
    bool m_previewExpanded = false;
    QPushButton *m_disclosure = nullptr;
    QWidget *m_panes = nullptr;
};
