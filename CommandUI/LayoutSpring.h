#pragma once

#include "Components/KorvexAnimation.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

class KorvexTransition;

/// Moves the parts of a view from where they were drawn to where a change of the view's layout puts them, along
/// one animation: before the change the view captures where its parts stand, after it the spring plays. A part
/// that was not shown before the change, or is not shown after it, does not move (it enters or leaves on its
/// own). The layout keeps its say: where it moves a part meanwhile (the window grows), the part's way ends there.
class LayoutSpring : public QObject
{
    Q_OBJECT
public:
    LayoutSpring(QWidget *root, const KorvexAnimation &animation, QObject *parent = nullptr);

    /// Follows the part; parts are not nested in one another.
    void track(QWidget *part);
    /// Notes where the shown parts are drawn now, in the root's coordinates. The first capture of a turn of the
    /// event loop counts, so that a change told in several steps moves from where the parts stood before all of
    /// them.
    void capture();
    /// Marks the change of this turn of the event loop as one that moves the parts.
    void arm();
    /// When the change of this turn moves the parts: lays the root out at once and lets each captured part that
    /// moved travel from where it was drawn.
    void play();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Part
    {
        QPointer<QWidget> widget;
        /// Where the layout put the part, in its parent.
        QPoint home;
        std::optional<QPoint> captured;
        /// How far from home the part starts its way.
        QPoint start;
    };

    void apply();
    void place(Part &part);
    static bool isShown(const QWidget *widget);

    QWidget *m_root;
    QList<Part> m_parts;
    KorvexTransition *m_progress;
    bool m_capturing = false;
    bool m_armed = false;
    bool m_placing = false;
};
