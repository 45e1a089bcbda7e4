/*
 * Places a sidebar in its column by one number, the moving width: at 0 the sidebar fills the
 * column, above 0 it keeps that width at the right edge.
 */
#include "app/window/AgentSidebarColumn.h"

#include <algorithm>

AgentSidebarColumn::AgentSidebarColumn(QWidget *sidebar, int narrowest, int widest, QWidget *parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
    , m_narrowest(narrowest)
{
    setObjectName(QStringLiteral("agentSidebarColumn"));
    setMinimumWidth(narrowest);
    setMaximumWidth(widest);
    m_sidebar->setParent(this);
    placeSidebar();
}

void AgentSidebarColumn::beginMove(int sidebarWidth)
{
    // 0 stands for settled, so a smaller width counts as 1.
    m_movingWidth = std::max(1, sidebarWidth);
    // A minimum of 1, not 0: a splitter takes 0 for no minimum and falls back on the column's size hints.
    setMinimumWidth(1);
    placeSidebar();
}

void AgentSidebarColumn::endMove()
{
    // Cleared first, because raising the minimum can resize the column, and resizeEvent places the
    // sidebar by this value.
    m_movingWidth = 0;
    setMinimumWidth(m_narrowest);
    placeSidebar();
}

void AgentSidebarColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSidebar();
}

void AgentSidebarColumn::placeSidebar()
{
    if (m_movingWidth == 0) {
        m_sidebar->setGeometry(rect());
        return;
    }
    // In a column of 100, a sidebar of 320 starts at -220.
    m_sidebar->setGeometry(width() - m_movingWidth, 0, m_movingWidth, height());
}
