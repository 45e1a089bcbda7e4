#include "Equations/InlineEquationView.h"

#include "Equations/LaTeXRenderer.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

InlineEquationView::InlineEquationView(const QString &latex, qreal fontSize, LaTeXRenderer *renderer, QWidget *parent)
    : QWidget(parent)
    , m_latex(latex)
    , m_fontSize(fontSize)
    , m_renderer(renderer)
{
    if (m_renderer) {
        connect(m_renderer, &LaTeXRenderer::imageReady, this, [this](const QString &ready) {
            if (ready == m_latex)
                refresh();
        });
    }
    refresh();
}

QSize InlineEquationView::sizeHint() const
{
    if (!m_image)
        return QSize(0, 0);
    const QSizeF size = m_image->deviceIndependentSize();
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void InlineEquationView::refresh()
{
    if (!m_renderer)
        return;
    // The image in a former colour stays until the one in the new colour is drawn.
    if (std::optional<QImage> image = m_renderer->image(m_latex, m_fontSize, palette().color(QPalette::Text)))
        m_image = std::move(image);
    setFixedSize(sizeHint());
    update();
}

void InlineEquationView::paintEvent(QPaintEvent *)
{
    if (!m_image)
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), *m_image);
}

void InlineEquationView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colour follows the palette, and a dark palette draws the formula in white.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
