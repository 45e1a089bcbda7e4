#pragma once

#include "InteractiveCharts/ChartContainerView.h"

#include "Models/ChartAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;

/// The view of one chart block over the editor's text: a 400 by 300 card holding the chart drawing 4 points in
/// from its edges, with a selection ring in that margin while selected. A left click asks to be selected, Delete
/// or Backspace while selected asks to delete the block, and the context menu offers the customization panel,
/// whose every change is reported through chartModelChanged. It never moves or resizes itself; its manager
/// creates it, feeds it models and sizes it, the editor places it.
class ChartAttachmentView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)

public:
    /// Where the customization panel opens, next to the view.
    enum class PopoverEdge { right, left, below, above };

    static constexpr QSize viewSize{400, 300};
    /// The margin between the view's edges and the drawing, in points.
    static constexpr int borderInset = 4;
    static constexpr qreal cornerRadius = 8;
    /// The selection ring: its centre line this far in from the edges, and its width.
    static constexpr qreal ringInset = 2;
    static constexpr qreal ringWidth = 4;
    static constexpr QSize popoverSize{300, 450};
    static inline const QString customizeItem = QStringLiteral("Customize Chart...");
    static inline const QString deleteItem = QStringLiteral("Delete Chart");

    ChartAttachmentView(ChartAttachmentModel chartModel, QList<ChartSeries> chartData,
                        QList<TableAttachmentModel> availableTables, QWidget *parent = nullptr);

    /// The chart block's model; the panel's changes land here at once, the drawing follows only on update().
    const ChartAttachmentModel &chartModel() const { return m_chartModel; }
    /// The series the drawing shows.
    const QList<ChartSeries> &chartData() const { return m_chartData; }
    /// The document's tables, offered by the customization panel.
    const QList<TableAttachmentModel> &availableTables() const { return m_availableTables; }
    /// Takes the document's tables, leaving the drawing as it is.
    void setAvailableTables(const QList<TableAttachmentModel> &tables) { m_availableTables = tables; }
    /// The current drawing.
    ChartContainerView *hostingView() const { return m_hostingView; }

    bool isSelected() const { return m_selected; }
    /// Redraws the ring; deselecting also takes the keyboard focus from the view if it has it. Only a selected
    /// view takes the focus.
    void setSelected(bool selected);

    using QWidget::update;
    /// Takes a new model, series and tables, rebuilds the drawing and keeps the size at 400 by 300 and the
    /// position where it is. Reports nothing.
    void update(const ChartAttachmentModel &chartModel, const QList<ChartSeries> &chartData,
                const QList<TableAttachmentModel> &availableTables);

    /// The context menu: "Customize Chart...", a separator, "Delete Chart". The caller owns it.
    QMenu *buildContextMenu();
    /// Pops the context menu up at a global position; it does not select the chart.
    void showContextMenu(const QPoint &globalPosition);
    /// Opens the customization panel in a popup next to the view, on a copy of the current model.
    void showCustomization();
    /// Asks for the block to be deleted; the view itself removes nothing.
    void deleteChart();

    /// The side the panel opens on: the right when the visible area (the window's, on the screen) has room for its width there, else
    /// the left, else below when there is room for its height, else above (also without a screen).
    static PopoverEdge preferredPopoverEdge(const std::optional<QRect> &visibleScreenArea, const QRect &viewOnScreen);
    /// The panel's top-left corner on the screen for an edge: beside the view, centred on it.
    static QPoint popoverPosition(PopoverEdge edge, const QRect &viewOnScreen);
    /// The top-left corner that keeps a panel of popoverSize at the position inside the area, moved as little as
    /// possible; an area too small for it keeps the panel's top-left part inside.
    static QPoint keptInside(const QPoint &position, const QRect &area);

Q_SIGNALS:
    void selectedChanged(bool selected);
    /// A left click on the view.
    void selectRequested();
    /// "Delete Chart", or Delete or Backspace while selected.
    void deleteRequested();
    /// The customization panel wrote this model (also when it is unchanged).
    void chartModelChanged(const ChartAttachmentModel &model);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildDrawing();
    QRect drawingRect() const;

    ChartAttachmentModel m_chartModel;
    QList<ChartSeries> m_chartData;
    QList<TableAttachmentModel> m_availableTables;
    bool m_selected = false;
    QPointer<ChartContainerView> m_hostingView;
};
