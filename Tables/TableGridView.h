#pragma once

#include "Tables/StyledCellText.h"
#include "Tables/TableGridController.h"

#include <QWidget>

class QLineEdit;
class TableGridToolbar;

/// The table editor drawn inside a table block: the table's title, the grid of cells and the toolbar below it.
/// It paints the cells (their inline markers rendered), hosts one line editor over the cell being edited, and
/// turns clicks, drags on cells, drags on column edges and keys into the operations of its controller, which
/// holds the selection and the other interaction state.
class TableGridView : public QWidget
{
    Q_OBJECT

public:
    /// Space around the title, grid and toolbar.
    static constexpr int padding = 8;
    /// Space below the title and above the toolbar.
    static constexpr int sectionSpacing = 8;
    /// The height of the band that holds the toolbar below the grid.
    static constexpr int toolbarAreaHeight = 40;
    /// The least height of a row: the height a table's calculated size allows each row. With the padding, the
    /// section spacing, the toolbar band and the host's margin, a table without a title whose cells hold one line
    /// each is exactly as tall as its calculated size.
    static constexpr qreal minimumRowHeight = 32;
    static constexpr int cellPaddingX = 8;
    static constexpr int cellPaddingY = 6;
    static constexpr qreal gridCornerRadius = 4;
    /// Width of the grab area centred on a column's right edge.
    static constexpr qreal edgeGrabWidth = 16;
    /// Movement before a drag on cells starts selecting.
    static constexpr qreal dragSelectionDistance = 5;
    /// Movement before a drag on a column edge starts resizing.
    static constexpr qreal columnDragDistance = 1;

    explicit TableGridView(TableModelBinding binding, QWidget *parent = nullptr);

    TableGridController *controller() const { return m_controller; }
    TableGridToolbar *toolbar() const { return m_toolbar; }
    /// The line editor shown over the cell being edited; hidden while no cell is open.
    QLineEdit *cellEditor() const { return m_editor; }

    /// The grid area in the widget's coordinates: its top-left corner is the origin of grid coordinates.
    QRectF gridArea() const;
    /// A cell's rectangle in the widget's coordinates.
    QRectF cellRect(const CellPosition &cell) const;
    /// The column whose edge grab area holds the point (widget coordinates); none elsewhere.
    std::optional<int> columnEdgeAt(const QPointF &point) const;

    /// The headline font for a header cell (and the title), the body font for any other cell.
    QFont baseFont(bool isHeader) const;
    /// What a cell that is not being edited shows, in the cell's base font: one blank for an empty cell,
    /// otherwise its text with the inline markers rendered.
    StyledCellText cellText(const QString &content, bool isHeader) const;

    /// The open cell editor with its caret and focus, for a grid that takes this one's place.
    std::optional<OpenCellEdit> openEdit() const;
    /// Opens an earlier grid's cell editor here again (when its cell exists), caret and focus included.
    void resumeEdit(const OpenCellEdit &edit);

    /// Lays the grid out again for the table as the host now holds it.
    void refresh();

    /// The height the title, the rows (at their laid-out heights before any stretching), the toolbar band and the
    /// padding take at the table's column widths.
    qreal contentHeight() const { return m_contentHeight; }
    /// Whether the rows share out the widget's height beyond the content height, so that no empty band is left
    /// under the toolbar; off by default.
    void setFillsHeight(bool fills);

Q_SIGNALS:
    /// The content height changed: the host may need to grow or shrink.
    void contentHeightChanged(qreal height);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// What the mouse button went down on.
    enum class PressTarget { none, cell, columnEdge };

    qreal titleHeight() const;
    qreal toolbarBandHeight() const;
    QPointF toGrid(const QPointF &point) const;
    void layOutRows();
    void placeEditor();
    void applyFocus();
    void onFocusChanged(QWidget *now);
    void onEditorTextEdited(const QString &text);
    /// Command-B, Command-I and Command-U; returns whether the key was one of them.
    bool isFormattingShortcut(const QKeyEvent *event) const;
    /// Whether the key types text (Tab and Return among them), which the grid keeps from the document.
    static bool isTypingKey(const QKeyEvent *event);
    void applyFormattingShortcut(const QKeyEvent *event);
    void paintCells(QPainter &painter, const TableAttachmentModel &model) const;
    void paintColumnEdges(QPainter &painter) const;

    TableGridController *m_controller;
    TableGridToolbar *m_toolbar;
    QLineEdit *m_editor;
    /// Laid-out row heights, by row index.
    QList<qreal> m_rowHeights;
    qreal m_contentHeight = 0;
    bool m_fillsHeight = false;

    PressTarget m_pressTarget = PressTarget::none;
    QPointF m_pressPoint;
    int m_pressedColumn = -1;
    bool m_dragging = false;
};
