#pragma once

#include "CommandUI/CommandBarPresenter.h"

#include <QWidget>

class CommandBarState;
class CommandBarView;
class NotificationCenter;
class QPropertyAnimation;

/// The floating command bar: a frameless, translucent tool window above the others, rounded, that rises and
/// fades in with the input focused, follows the view's height requests and hides when the focus leaves it.
class CommandBarPanel : public QWidget, public CommandBarPresenter
{
    Q_OBJECT
public:
    CommandBarPanel(double width, double maxHeight, double verticalOffset, CommandBarState &state,
                    NotificationCenter &center);

    void present() override;
    void dismiss() override;
    CommandBarView *view() const { return m_view; }
    double currentHeight() const { return m_currentHeight; }
    /// Applies a height the view asked for, within the compact and the greatest height.
    void applyHeight(double requested);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect frameFor(double height) const;
    bool placesItself() const;

    double m_width;
    double m_maxHeight;
    double m_verticalOffset;
    double m_currentHeight;
    NotificationCenter &m_center;
    CommandBarView *m_view;
    QPropertyAnimation *m_fade;
    QPropertyAnimation *m_move;
};
