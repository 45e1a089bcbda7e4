#pragma once

#include "CommandUI/CommandBarPresenter.h"
#include "Components/DesktopCompositing.h"

#include <QWidget>

class CommandBarState;
class CommandBarView;
class KorvexCommandFacade;
class QPainter;
class QPropertyAnimation;

/// The floating command bar: a frameless, translucent tool window above the others, rounded, outlined and casting
/// a soft shadow, that rises and fades in with the input focused, follows the view's height requests and hides
/// when the focus leaves it.
class CommandBarPanel : public QWidget, public CommandBarPresenter
{
    Q_OBJECT
public:
    /// Without compositing (composited false) the panel is drawn opaque and its corners are cut by a mask, since
    /// a translucent window would show black where it is clear; it then has its outline but no shadow.
    CommandBarPanel(double width, double maxHeight, double verticalOffset, CommandBarState &state,
                    KorvexCommandFacade &facade, bool composited = DesktopCompositing::isActive());

    void present() override;
    void dismiss() override;
    CommandBarView *view() const { return m_view; }
    double currentHeight() const { return m_currentHeight; }
    /// The room around the bar for its shadow: none without compositing.
    int shadowMargin() const;
    /// Where the bar itself lies in the window.
    QRect barRect() const;
    /// Applies a height the view asked for, within the compact and the greatest height.
    void applyHeight(double requested);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect frameFor(double height) const;
    void paintShadow(QPainter &painter, const QRect &bar);
    bool placesItself() const;

    double m_width;
    double m_maxHeight;
    double m_verticalOffset;
    double m_currentHeight;
    bool m_composited;
    KorvexCommandFacade &m_facade;
    CommandBarView *m_view;
    QPropertyAnimation *m_fade;
    QPropertyAnimation *m_move;
};
