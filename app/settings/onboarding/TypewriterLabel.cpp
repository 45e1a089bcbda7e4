/*
 * Shows text that grows step by step, cross-fading from the previous step to the new one.
 * showTyped keeps the old text and restarts a transition from 0 to 1, and every value it takes
 * repaints the label. When reserve has named the final text, the size hints make room for it and
 * drawText lays out that whole text, painting only the part already typed. Without a reserved text
 * and with no fade running, QLabel does the painting.
 */
#include "app/settings/onboarding/TypewriterLabel.h"

#include "Components/KorvexTransition.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

KorvexAnimation TypewriterLabel::stepEase()
{
    return KorvexAnimation::easeOut(0.15);
}

TypewriterLabel::TypewriterLabel(QWidget *parent) : QLabel(parent), m_step(new KorvexTransition(stepEase(), 1, this))
{
    setTextFormat(Qt::PlainText);
    connect(m_step, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
}

void TypewriterLabel::showTyped(const QString &shown, bool eased)
{
    // A repeated text leaves early, so a fade under way is neither restarted nor loses the text it
    // fades from.
    if (shown == text())
        return;
    // Saved before setText replaces it, since paintEvent still draws it while the step eases in.
    m_previous = text();
    setText(shown);
    if (!eased) {
        m_step->jumpTo(1);
        return;
    }
    // Put back to 0 first, because after an earlier step the value rests at 1 and would have no
    // way to go.
    m_step->jumpTo(0);
    m_step->setTarget(1);
}

void TypewriterLabel::reserve(const QString &whole)
{
    m_whole = whole;
    // The size hints depend on the reserved text, so the layout has to ask for them again.
    updateGeometry();
    update();
}

QMargins TypewriterLabel::textMargins() const
{
    return contentsMargins() + margin();
}

QSize TypewriterLabel::reservedSize(int width) const
{
    if (m_whole.isEmpty())
        return {};
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    // A width of 0 or less means unbounded, which sizeHint uses to get the text's natural size.
    const QRect bounds(0, 0, width > 0 ? width : QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize text = fontMetrics().boundingRect(bounds, flags, m_whole).size();
    const QMargins margins = textMargins();
    return text.grownBy(margins);
}

QSize TypewriterLabel::sizeHint() const
{
    return QLabel::sizeHint().expandedTo(reservedSize(0));
}

QSize TypewriterLabel::minimumSizeHint() const
{
    const QSize own = QLabel::minimumSizeHint();
    return {own.width(), std::max(own.height(), reservedSize(own.width()).height())};
}

int TypewriterLabel::heightForWidth(int width) const
{
    // reservedSize expects the width of the text alone and adds the margins back to its result, so
    // they come off here.
    const int inner = width - textMargins().left() - textMargins().right();
    return std::max(QLabel::heightForWidth(width), reservedSize(inner).height());
}

qreal TypewriterLabel::stepProgress() const
{
    return m_step->value();
}

const KorvexAnimation &TypewriterLabel::stepAnimation() const
{
    return m_step->animation();
}

void TypewriterLabel::paintEvent(QPaintEvent *event)
{
    const qreal progress = qBound(0.0, m_step->value(), 1.0);
    // Even at rest a reserved text needs drawText, or the typed words would be aligned by
    // themselves and shift as more arrive.
    if (m_whole.isEmpty() && progress >= 1) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (progress >= 1) {
        drawText(painter, text());
        return;
    }
    // At a progress of 0.25 the old text is drawn at 0.75 and the new one at 0.25, so a shared
    // word adds up to 1.
    painter.setOpacity(1 - progress);
    drawText(painter, m_previous);
    // Added to what is drawn, so that a word in both steps is as strong as it is in either.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(progress);
    drawText(painter, text());
}

void TypewriterLabel::drawText(QPainter &painter, const QString &shown)
{
    // An empty step is also a start of the whole text and draws nothing; a text that is no start
    // of it is drawn as an ordinary label further down.
    if (!m_whole.isEmpty() && m_whole.startsWith(shown)) {
        // The whole text laid out, the part not typed yet left undrawn.
        const QRect area = contentsRect().marginsRemoved(QMargins() + margin());
        // Line breaks come from the whole text, so a word that will wrap is on its final line from
        // the start.
        QTextLayout layout(m_whole, font());
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        qreal top = area.top();
        if (alignment() & Qt::AlignVCenter)
            top += std::floor((area.height() - height) / 2);
        else if (alignment() & Qt::AlignBottom)
            top += area.height() - height;
        painter.save();
        painter.setPen(palette().color(foregroundRole()));
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            // With a first line of 9 characters and 8 typed, the first line shows 8, and the
            // second, starting at 9, gets 8 - 9, clamped to 0.
            const int length = std::clamp(int(shown.size()) - line.textStart(), 0, line.textLength());
            if (length == 0)
                continue;
            painter.save();
            if (length < line.textLength()) {
                // Only the typed words of the line; the typed part ends before a space, into which a glyph may
                // reach a little.
                const qreal slack = fontMetrics().horizontalAdvance(u' ') / 2.0;
                const qreal start = line.cursorToX(line.textStart());
                const qreal end = line.cursorToX(line.textStart() + length) + slack;
                painter.setClipRect(
                    QRectF(area.left() + start - slack, top + line.y(), end - start + slack, line.height()));
            }
            line.draw(&painter, QPointF(area.left(), top));
            painter.restore();
        }
        painter.restore();
        return;
    }
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    style()->drawItemText(&painter, contentsRect().marginsRemoved(QMargins() + margin()), flags, palette(), isEnabled(),
                          shown, foregroundRole());
}
