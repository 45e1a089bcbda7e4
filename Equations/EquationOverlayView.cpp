/*
 * Shows one equation as its typeset formula, as its source text or as an error panel. A new
 * equation, a new body size and a result from the renderer all pass through refresh(), which asks
 * for the image, updates the error flag and schedules a paint. paintEvent then chooses the panel
 * by that flag and fetches the image again, since the view keeps no copy. A missing image leads to
 * the source text until imageReady brings the view back to refresh(). Hovering shows or hides the
 * delete button, whose click is passed on as a signal.
 */
#include "Equations/EquationOverlayView.h"

#include "Equations/EquationImage.h"
#include "Equations/LaTeXRenderer.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {
/// Text style sizes against the body size.
constexpr qreal title2Factor = 17.0 / 13;
// With a body of 13 points these factors give 17, 15 and 10 points; other body sizes scale in
// proportion.
constexpr qreal title3Factor = 15.0 / 13;
constexpr qreal captionFactor = 10.0 / 13;

/// Space around the delete button, from the view's top and right edges.
constexpr int deleteButtonPadding = 8;
/// The error panel: corner radius, space between its lines, background opacity, most lines of source.
constexpr qreal errorCornerRadius = 8;
constexpr qreal errorSpacing = 8;
constexpr qreal errorBackgroundOpacity = 0.1;
constexpr int errorSourceLines = 2;
const QColor warningOrange(255, 149, 0);

QFont scaledFont(const QFont &body, qreal bodyPointSize, qreal factor)
{
    QFont font = body;
    font.setPointSizeF(bodyPointSize * factor);
    return font;
}

QColor secondaryColor(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

/// A filled circle with a cross cut out of it, side pixels across.
QIcon deleteIcon(int side, const QColor &color)
{
    // Twice the pixels with a pixel ratio of 2, so the drawing below still counts from 0 to side.
    QPixmap pixmap(QSize(side, side) * EquationImage::scale);
    pixmap.setDevicePixelRatio(EquationImage::scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    // Clear mode erases whatever the pen covers, so the black of the pen never shows and the cross
    // lets the background through.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, side / 10.0, Qt::SolidLine, Qt::RoundCap));
    // For a side of 20 the strokes run from 6.4 to 13.6 and are 2 wide.
    const qreal inset = side * 0.32;
    painter.drawLine(QPointF(inset, inset), QPointF(side - inset, side - inset));
    painter.drawLine(QPointF(side - inset, inset), QPointF(inset, side - inset));
    return QIcon(pixmap);
}

/// An outlined warning triangle with an exclamation mark, side points across, its top centre at top.
void paintWarningSign(QPainter &painter, const QPointF &topCentre, qreal side)
{
    // For a side of 20 the triangle is 18 high; the bar of the mark runs from 6.84 to 12.24 below
    // the top and its dot sits at 14.76.
    const qreal height = side * 0.9;
    QPainterPath triangle;
    triangle.moveTo(topCentre);
    triangle.lineTo(topCentre + QPointF(side / 2, height));
    triangle.lineTo(topCentre + QPointF(-side / 2, height));
    triangle.closeSubpath();
    const qreal stroke = side / 12;
    painter.setPen(QPen(warningOrange, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(triangle);
    painter.drawLine(topCentre + QPointF(0, height * 0.38), topCentre + QPointF(0, height * 0.68));
    painter.drawPoint(topCentre + QPointF(0, height * 0.82));
}

/// The text broken into lines of the width, at most maxLines, the last one elided when text is left over.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the line's
        // length is read and before the next line is created.
        line.setLineWidth(width);
        // The last allowed line gets all the remaining text, not just what the layout put in it,
        // so that eliding can tell whether something is left over. With two lines, the first is
        // taken as laid out and the second goes through here.
        if (lines.size() == maxLines - 1) {
            lines.append(
                QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}
} // namespace

EquationOverlayView::EquationOverlayView(const EquationAttachmentModel &equation, LaTeXRenderer *renderer,
                                         QWidget *parent)
    : QWidget(parent)
    , m_equation(equation)
    , m_renderer(renderer)
    , m_deleteButton(new QToolButton(this))
{
    // No body size has been set at this point, so the side follows the view's own font: 13 points
    // give a 15 point title, which is 20 pixels at 96 dots per inch.
    const int side = int(std::round(EquationImage::emPixels(bodyPointSize() * title3Factor)));
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAccessibleName(tr("Delete equation"));
    m_deleteButton->setAutoRaise(true);
    // Pressing the button must not take the keyboard focus away from the editor.
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setCursor(Qt::ArrowCursor);
    m_deleteButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_deleteButton->setIconSize(QSize(side, side));
    m_deleteButton->setFixedSize(side, side);
    m_deleteButton->setIcon(deleteIcon(side, secondaryColor(palette())));
    // Hidden explicitly, because a child that is not would appear together with its parent.
    m_deleteButton->hide();
    // The id is read at the moment of the click, so it is that of the equation last given to
    // setEquation.
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { Q_EMIT deleted(m_equation.id); });

    if (m_renderer) {
        // The signal names only the TeX, so it also arrives for other sizes and colours of it; an
        // extra refresh does no more than repaint. It is emitted for rejected TeX too, which is
        // how the error panel gets to appear.
        connect(m_renderer, &LaTeXRenderer::imageReady, this, [this](const QString &latex) {
            if (latex == m_equation.latex)
                refresh();
        });
    }
    // Nobody can be connected to the new view yet, so an error known already is found through
    // hasError(), not through the signal.
    refresh();
}

void EquationOverlayView::setEquation(const EquationAttachmentModel &equation)
{
    // The widget keeps its old size even if the content size differs; resizing it is left to the
    // owner of the view.
    m_equation = equation;
    refresh();
}

QSize EquationOverlayView::sizeHint() const
{
    return m_equation.contentSize.toSize();
}

qreal EquationOverlayView::bodyPointSize() const
{
    // QFontInfo gives a point size even for a font set in pixels, where the font itself would
    // report -1.
    return m_bodyPointSize.value_or(QFontInfo(font()).pointSizeF());
}

void EquationOverlayView::setBodyPointSize(qreal pointSize)
{
    // Setting the same size again starts no rendering and no repaint.
    if (m_bodyPointSize && qFuzzyCompare(*m_bodyPointSize, pointSize))
        return;
    m_bodyPointSize = pointSize;
    refresh();
}

std::optional<QImage> EquationOverlayView::formulaImage()
{
    if (!m_renderer)
        return std::nullopt;
    // Passing the palette's text colour lets the renderer use its light or dark variant when the
    // application's palette has the same colour.
    return m_renderer->image(m_equation.latex, bodyPointSize(), palette().color(QPalette::Text), true);
}

void EquationOverlayView::refresh()
{
    formulaImage(); // starts the rendering, so that the image is on its way before the first paint
    // Asked separately because rejected TeX also yields an image, that of its source, so the image
    // alone does not reveal the rejection.
    const bool rejected = m_renderer && m_renderer->texError(m_equation.latex, true).has_value();
    if (rejected != m_hasError) {
        m_hasError = rejected;
        Q_EMIT hasErrorChanged(m_hasError);
    }
    update();
}

void EquationOverlayView::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_deleteButton->setVisible(hovered);
    m_deleteButton->raise();
    Q_EMIT hoveredChanged(hovered);
}

QRectF EquationOverlayView::contentBox() const
{
    QRectF box(QPointF(0, 0), m_equation.contentSize);
    // Converted to QRectF first, as the centre of a QRect is rounded to whole pixels. A 200 by 40
    // box in a 220 by 60 view starts at (10, 10).
    box.moveCenter(QRectF(rect()).center());
    return box;
}

void EquationOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentBox();
    // Keeps a text line that is taller than the box from spilling over the rest of the view.
    painter.setClipRect(box);
    if (m_hasError)
        paintError(painter, box);
    else
        paintFormula(painter, box);
}

void EquationOverlayView::paintFormula(QPainter &painter, const QRectF &box)
{
    // Asked for at each paint, so after a palette change the first paint starts the drawing in the
    // new colour and shows the source meanwhile.
    const std::optional<QImage> image = formulaImage();
    if (!image) {
        paintSource(painter, box);
        return;
    }
    // Centred in the box; a formula wider or taller than the box is scaled down to fit, never up.
    QSizeF size = image->deviceIndependentSize();
    // A 400 by 100 formula in a 200 by 80 box becomes 200 by 50.
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(box.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *image);
}

void EquationOverlayView::paintSource(QPainter &painter, const QRectF &box)
{
    painter.setPen(secondaryColor(palette()));
    painter.setFont(font());
    // Line breaks in the source are collapsed to spaces, since this is a single elided line.
    const QString text = fontMetrics().elidedText(m_equation.latex.simplified(), Qt::ElideRight, int(box.width()));
    painter.drawText(box, Qt::AlignCenter, text);
}

void EquationOverlayView::paintError(QPainter &painter, const QRectF &box)
{
    QColor background = secondaryColor(palette());
    // Multiplied, not replaced: a colour that is half transparent already ends up at 0.05.
    background.setAlphaF(background.alphaF() * errorBackgroundOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, errorCornerRadius, errorCornerRadius);

    const QFont caption = scaledFont(font(), bodyPointSize(), captionFactor);
    const QFontMetricsF captionMetrics(caption);
    const qreal signSide = EquationImage::emPixels(bodyPointSize() * title2Factor);
    const QStringList source = wrappedLines(m_equation.latex, caption, box.width(), errorSourceLines);
    // The whole height is needed first to centre the panel. A sign of 24, captions of 12 and two
    // source lines make 24 + 8 + 12 + 8 + 24 = 76, so drawing starts 38 above the centre.
    const qreal height = signSide + errorSpacing + captionMetrics.height()
                         + (source.isEmpty() ? 0 : errorSpacing + captionMetrics.height() * source.size());
    qreal y = box.center().y() - height / 2;

    paintWarningSign(painter, QPointF(box.center().x(), y), signSide);
    y += signSide + errorSpacing;

    painter.setFont(caption);
    painter.setPen(secondaryColor(palette()));
    // Moves y down by one line after each call, so the order of the calls is the order on screen.
    const auto drawLine = [&](const QString &line) {
        painter.drawText(QRectF(box.left(), y, box.width(), captionMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         line);
        y += captionMetrics.height();
    };
    drawLine(tr("Invalid LaTeX"));
    y += errorSpacing;
    for (const QString &line : source)
        drawLine(line);
}

void EquationOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeDeleteButton();
}

void EquationOverlayView::placeDeleteButton()
{
    // In a view 200 wide, a button of 20 lands at x = 172. Only the width matters, so a resize is
    // the one time it has to move.
    m_deleteButton->move(width() - deleteButtonPadding - m_deleteButton->width(), deleteButtonPadding);
}

void EquationOverlayView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void EquationOverlayView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Moving onto the delete button does not lead here, since Qt sends a parent no leave event
    // when the pointer enters its child; otherwise the button would vanish before it could be
    // clicked.
    setHovered(false);
}
