#pragma once

#include "Models/EquationAttachmentModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class LaTeXRenderer;
class QToolButton;

/// The view of one display equation, floated over its source in the editor: the formula typeset in display style at the
/// editor's body size, centred in a box of the model's content size (scaled down to fit, never up), and while the pointer is over it a delete button at the top-right corner. TeX the typesetter
/// rejects shows an error panel ("Invalid LaTeX" and the source) instead; while the formula is being typeset its source
/// shows.
class EquationOverlayView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)

public:
    /// A view of the equation that renders through the renderer.
    EquationOverlayView(const EquationAttachmentModel &equation, LaTeXRenderer *renderer, QWidget *parent = nullptr);

    const EquationAttachmentModel &equation() const { return m_equation; }
    /// Shows another equation (or the same one changed) in place of the current one.
    void setEquation(const EquationAttachmentModel &equation);
    /// The box the equation is shown in: the model's content size, whatever the formula's size.
    QSizeF contentSize() const { return m_equation.contentSize; }
    /// Whether the pointer is over the view.
    bool isHovered() const { return m_hovered; }
    /// Whether the typesetter rejected the TeX, so that the error panel shows.
    bool hasError() const { return m_hasError; }
    /// The point size the formula is typeset at: the editor's body size at its zoom. Until set, the view's own
    /// font size.
    qreal bodyPointSize() const;
    void setBodyPointSize(qreal pointSize);

    QSize sizeHint() const override;

Q_SIGNALS:
    /// The equation changed in the view. This view offers no editing, so it never emits it itself.
    void changed(const QUuid &id, const EquationAttachmentModel &equation);
    /// The delete button was pressed; carries the equation's id.
    void deleted(const QUuid &id);
    void hoveredChanged(bool hovered);
    void hasErrorChanged(bool hasError);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void refresh();
    std::optional<QImage> formulaImage();
    QRectF contentBox() const;
    void paintFormula(QPainter &painter, const QRectF &box);
    void paintSource(QPainter &painter, const QRectF &box);
    void paintError(QPainter &painter, const QRectF &box);
    void placeDeleteButton();

    EquationAttachmentModel m_equation;
    QPointer<LaTeXRenderer> m_renderer;
    QToolButton *m_deleteButton;
    bool m_hovered = false;
    bool m_hasError = false;
    std::optional<qreal> m_bodyPointSize;
};
