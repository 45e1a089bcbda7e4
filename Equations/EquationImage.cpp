/*
 * Makes the images that equations are shown as, from SVG or from plain text. Both ways work out a
 * logical size, get a cleared canvas with twice as many pixels each way, and paint on it in
 * logical coordinates. A size without area gives a null canvas, which is returned before a painter
 * is opened on it.
 */
#include "Equations/EquationImage.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

namespace {
/// The view-box units of one em in the SVG that MathJax writes.
constexpr qreal svgUnitsPerEm = 1000.0;
/// Points per inch.
constexpr qreal pointsPerInch = 72.0;
/// The resolution assumed when there is no screen.
constexpr qreal fallbackDpi = 96.0;

QImage transparentImage(const QSizeF &logicalSize)
{
    // Rounded up so that no edge is cut off: a logical size of 10.2 by 5 becomes 21 by 10 pixels.
    const QSize pixels(int(std::ceil(logicalSize.width() * EquationImage::scale)),
                       int(std::ceil(logicalSize.height() * EquationImage::scale)));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(EquationImage::scale);
    return image;
}

QFont systemFont(qreal fontSize)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(fontSize);
    font.setWeight(QFont::Medium);
    return font;
}
} // namespace

qreal EquationImage::emPixels(qreal fontSize)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : fallbackDpi;
    // For example, 12 points at 96 dots per inch are 16 pixels.
    return fontSize * dpi / pointsPerInch;
}

QImage EquationImage::fromSvg(const QString &svg, qreal emPixels, const QColor &color)
{
    QString coloured = svg;
    // HexRgb leaves out the alpha, which is applied as the painter's opacity below.
    coloured.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
    QSvgRenderer renderer(coloured.toUtf8());
    if (!renderer.isValid())
        return {};
    const QSizeF box = renderer.viewBoxF().size();
    // A view box of 2500 by 1000 units at 16 pixels per em gives 40 by 16 logical pixels.
    QImage image = transparentImage(box * (emPixels / svgUnitsPerEm));
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), image.deviceIndependentSize()));
    return image;
}

QImage EquationImage::ofText(const QString &text, qreal fontSize, const QColor &color)
{
    if (text.isEmpty())
        return {};
    const QFont font = systemFont(fontSize);
    const QFontMetricsF metrics(font);
    QImage image = transparentImage(QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    // drawText takes the baseline, not the top, so the text is lowered by the ascent.
    painter.drawText(QPointF(0, metrics.ascent()), text);
    return image;
}
