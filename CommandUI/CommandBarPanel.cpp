#include "CommandUI/CommandBarPanel.h"

#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarView.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/PanelLayout.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace {
/// How long after presenting the input is focused and the conversation starts afresh.
constexpr int focusDelayMsecs = 100;
constexpr int rise = 10;
constexpr qreal cornerRadius = 20;
/// How far the shadow reaches beyond the bar, and how dark it is right at the bar's edge.
constexpr int shadowReach = 14;
constexpr qreal shadowStrength = 0.22;
constexpr int shadowRings = 7;

QPainterPath roundedOutline(const QRect &rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    return path;
}
} // namespace

CommandBarPanel::CommandBarPanel(double width, double maxHeight, double verticalOffset, CommandBarState &state,
                                 KorvexCommandFacade &facade, bool composited)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_width(width)
    , m_maxHeight(maxHeight)
    , m_verticalOffset(verticalOffset)
    , m_currentHeight(PanelLayout::compactHeight)
    , m_composited(composited)
    , m_facade(facade)
    , m_view(new CommandBarView(state, facade, this))
    , m_fade(new QPropertyAnimation(this, "windowOpacity", this))
    , m_move(new QPropertyAnimation(this, "geometry", this))
{
    setObjectName(QStringLiteral("commandBarPanel"));
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setWindowTitle(QStringLiteral("Command Bar"));
    resize(QSize(int(width), int(PanelLayout::compactHeight)).grownBy(QMargins() + shadowMargin()));
    auto *layout = new QVBoxLayout(this);
    const int margin = shadowMargin();
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(m_view);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (windowOpacity() == 0)
            QWidget::hide();
    });
    const QPointer<CommandBarPanel> self(this);
    facade.center().observe(CommandBarNotifications::requestHeight, this, [self](const Notification &notification) {
        bool isNumber = false;
        const double height = notification.userInfo.value(QStringLiteral("height")).toDouble(&isNumber);
        if (!isNumber)
            return;
        QTimer::singleShot(0, self, [self, height] {
            if (self)
                self->applyHeight(height);
        });
    });
}

bool CommandBarPanel::placesItself() const
{
    // Wayland compositors place windows themselves; a position set here is ignored.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

int CommandBarPanel::shadowMargin() const
{
    return m_composited ? shadowReach : 0;
}

QRect CommandBarPanel::barRect() const
{
    return rect().marginsRemoved(QMargins() + shadowMargin());
}

QRect CommandBarPanel::frameFor(double height) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect bar = screen
                          ? PanelLayout::frameOn(screen->availableGeometry(), m_width, height, m_verticalOffset).toRect()
                          : QRect(pos(), QSize(int(m_width), int(height)));
    // The window holds the shadow around the bar.
    return bar.marginsAdded(QMargins() + shadowMargin());
}

void CommandBarPanel::present()
{
    m_currentHeight = PanelLayout::compactHeight;
    const QRect frame = frameFor(m_currentHeight);
    m_fade->stop();
    m_move->stop();
    setWindowOpacity(0);
    setGeometry(frame.translated(0, rise));
    show();
    raise();
    activateWindow();
    m_fade->setDuration(150);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
    if (placesItself()) {
        m_move->setDuration(150);
        m_move->setEasingCurve(QEasingCurve::OutCubic);
        m_move->setStartValue(frame.translated(0, rise));
        m_move->setEndValue(frame);
        m_move->start();
    }
    QTimer::singleShot(focusDelayMsecs, this, [this] { m_facade.center().post(CommandBarNotifications::focusInput); });
}

void CommandBarPanel::dismiss()
{
    m_move->stop();
    m_fade->stop();
    m_fade->setDuration(100);
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void CommandBarPanel::applyHeight(double requested)
{
    const double height = PanelLayout::clampedHeight(requested, m_maxHeight);
    if (!PanelLayout::heightChanges(m_currentHeight, height))
        return;
    m_currentHeight = height;
    const QRect frame = frameFor(height);
    if (!placesItself()) {
        resize(frame.size());
        return;
    }
    m_move->stop();
    m_move->setDuration(200);
    m_move->setEasingCurve(QEasingCurve::OutCubic);
    m_move->setStartValue(geometry());
    m_move->setEndValue(frame);
    m_move->start();
}

void CommandBarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bar = barRect();
    QColor background = palette().color(QPalette::Window);
    if (m_composited) {
        paintShadow(painter, bar);
        background.setAlphaF(0.96f);
    } else {
        // Nothing shows through: the window is filled whole and the mask cuts the corners.
        painter.fillRect(rect(), background);
    }
    painter.fillPath(roundedOutline(bar), background);
    // The outline sets the bar apart from a window of the same grey behind it.
    QColor outline = palette().color(QPalette::Active, QPalette::WindowText);
    outline.setAlphaF(0.16f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(roundedOutline(bar));
}

void CommandBarPanel::paintShadow(QPainter &painter, const QRect &bar)
{
    // Rings laid over one another around the bar (not under it: the bar keeps its own translucency), darkest next
    // to it and reaching a little further below it.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    painter.save();
    painter.setClipPath(outside.subtracted(roundedOutline(bar)));
    for (int ring = shadowRings; ring >= 1; --ring) {
        const qreal grow = qreal(shadowReach) * ring / shadowRings;
        QColor shade(Qt::black);
        shade.setAlphaF(float(shadowStrength / shadowRings * 1.6 * (1 - qreal(ring - 1) / shadowRings)));
        const QRectF around = QRectF(bar).adjusted(-grow * 0.8, -grow * 0.5, grow * 0.8, grow);
        QPainterPath path;
        path.addRoundedRect(around, cornerRadius + grow * 0.8, cornerRadius + grow * 0.8);
        painter.fillPath(path, shade);
    }
    painter.restore();
}

void CommandBarPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_composited)
        setMask(QRegion(roundedOutline(barRect()).toFillPolygon().toPolygon()));
}

void CommandBarPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        m_facade.hide();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The field is read-only while a request runs, so Return ends here; running the highlighted row,
        // which the user cannot see, would be a surprise.
        return;
    case Qt::Key_Up:
        m_facade.moveSelectionUp();
        return;
    case Qt::Key_Down:
        m_facade.moveSelectionDown();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool CommandBarPanel::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible() && windowOpacity() > 0) {
        // The focus went to a window that is not the panel's own, nor a box it opened: the bar closes.
        const QWidget *active = QApplication::activeWindow();
        if (!active || (active->window() != this && active->window()->parentWidget() != this))
            m_facade.hide();
    }
    return QWidget::event(event);
}
