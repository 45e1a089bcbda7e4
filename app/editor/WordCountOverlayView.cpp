#include "app/editor/WordCountOverlayView.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {
/// Room around the capsule, which holds its shadow; clicks there miss the badge.
const int outerMargin = 24;
const int horizontalPadding = 14;
const int verticalPadding = 8;
const qreal shadowBlurRadius = 8;
const QPointF shadowOffset(0, 4);
const qreal darkShadowOpacity = 0.3;
const qreal lightShadowOpacity = 0.1;
/// How opaque the window-coloured fill of the capsule is; the text behind shows through faintly.
const qreal fillOpacity = 0.85;

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}
} // namespace

WordCountOverlayView::WordCountOverlayView(UserDefaults &defaults, QWidget *parent)
    : QAbstractButton(parent)
    , m_defaults(defaults)
    , m_shadow(new QGraphicsDropShadowEffect(this))
{
    // A click on the badge must not take the focus, and with it the caret, away from the text.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    setFont(medium);

    m_shadow->setBlurRadius(shadowBlurRadius);
    m_shadow->setOffset(shadowOffset);
    setGraphicsEffect(m_shadow);
    updateShadow();
    updateText();

    connect(this, &QAbstractButton::clicked, this, &WordCountOverlayView::showNextMeasure);
    // The measure may be switched in another editor; every badge follows it.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == displayModeKey)
            updateText();
    });
}

void WordCountOverlayView::setCounts(const WordCounts &counts)
{
    if (counts == m_counts)
        return;
    m_counts = counts;
    updateText();
}

QString WordCountOverlayView::displayMode() const
{
    return m_defaults.stringValue(displayModeKey, WordCountBadgeText::wordsMeasure);
}

qreal WordCountOverlayView::shadowOpacity() const
{
    return isDark(palette()) ? darkShadowOpacity : lightShadowOpacity;
}

QSize WordCountOverlayView::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * (horizontalPadding + outerMargin),
            metrics.height() + 2 * (verticalPadding + outerMargin)};
}

void WordCountOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);

    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillPath(path, withAlpha(palette().color(QPalette::Window), fillOpacity));
    if (isDown())
        painter.fillPath(path, withAlpha(ink, 0.06));
    painter.setPen(QPen(withAlpha(ink, 0.08), 1));
    painter.drawPath(path);

    painter.setPen(ink);
    painter.drawText(capsule, Qt::AlignCenter, text());
}

void WordCountOverlayView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateShadow();
    else if (event->type() == QEvent::LocaleChange)
        updateText();
    QAbstractButton::changeEvent(event);
}

bool WordCountOverlayView::hitButton(const QPoint &position) const
{
    return capsuleRect().contains(position);
}

void WordCountOverlayView::showNextMeasure()
{
    // The change of the default comes back through UserDefaults::changed and updates the text.
    m_defaults.setValue(displayModeKey, WordCountBadgeText::nextMeasure(displayMode()));
}

void WordCountOverlayView::updateText()
{
    // setText redraws and asks for a new size only when the text really changes.
    setText(WordCountBadgeText::text(displayMode(), m_counts, locale()));
}

void WordCountOverlayView::updateShadow()
{
    m_shadow->setColor(withAlpha(Qt::black, shadowOpacity()));
}

QRect WordCountOverlayView::capsuleRect() const
{
    return rect().adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
}
