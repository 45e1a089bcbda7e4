#pragma once

#include <QTreeView>

class NavigatorModel;
class NavigatorRowDelegate;
class QTimer;

/// The navigator's list: one column of painted rows without the tree view's own decorations (the rows
/// carry their nesting). Document rows are selected and dragged as usual; the other rows report clicks.
/// In edit mode a click on a document row reports a tick, and neither mouse nor keys change the selection.
class NavigatorView : public QTreeView
{
    Q_OBJECT

public:
    /// How often the progress row's spinner turns.
    static constexpr int spinnerIntervalMs = 80;

    /// Shows the model's rows, which must outlive the view.
    explicit NavigatorView(NavigatorModel &model, QWidget *parent = nullptr);

    NavigatorModel &navigatorModel() const { return m_model; }

Q_SIGNALS:
    /// The chevron of a folder row or a group row was clicked (any part of a group row counts).
    void toggleRequested(int row);
    /// A shared entry, or the invitation row, was clicked.
    void rowActivated(int row);
    /// A document row was clicked in edit mode.
    void tickRequested(int row);
    /// A context menu was asked for over the row; -1 over no row.
    void menuRequested(int row, const QPoint &globalPosition);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    /// Handles a press on a row that is not selected by it; false when the row goes to the usual handling.
    bool handlePress(const QModelIndex &index, const QPoint &position);
    void updateSpinner();

    NavigatorModel &m_model;
    NavigatorRowDelegate *m_delegate;
    QTimer *m_spinner;
};
