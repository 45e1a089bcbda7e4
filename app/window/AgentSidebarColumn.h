#pragma once

#include <QWidget>

/// The main view's right column, which holds the agent sidebar. Settled, the sidebar fills the column, which keeps
/// within its minimum and maximum width. While the column opens or closes its width moves from or to nothing; the
/// sidebar then keeps the width it moves with, stands at the column's right edge and is clipped by it, so it slides
/// in and out without its rows being laid out again at every frame.
class AgentSidebarColumn : public QWidget
{
    Q_OBJECT

public:
    /// A column of the bounds around the sidebar, which it takes.
    AgentSidebarColumn(QWidget *sidebar, int narrowest, int widest, QWidget *parent = nullptr);

    /// Starts a move in which the column may narrow to nothing while the sidebar stays the width wide.
    void beginMove(int sidebarWidth);
    /// Ends the move: the sidebar fills the column again, and the column keeps within its bounds.
    void endMove();
    bool isMoving() const { return m_movingWidth > 0; }
    /// The sidebar's width during a move; 0 when settled.
    int movingWidth() const { return m_movingWidth; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSidebar();

    QWidget *m_sidebar;
    int m_narrowest;
    int m_movingWidth = 0;
};
