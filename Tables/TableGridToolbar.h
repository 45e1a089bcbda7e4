#pragma once

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QToolButton;
class TableGridController;

/// The row of borderless buttons below a table grid: add and remove rows and columns, bold, italic and underline,
/// the number of selected cells and the three alignments. Each button shows its help text as a tooltip and never
/// takes keyboard focus, so an open cell editor keeps it.
class TableGridToolbar : public QWidget
{
    Q_OBJECT

public:
    /// Space between the items.
    static constexpr int itemSpacing = 12;
    /// Height of the dividers.
    static constexpr int dividerHeight = 16;

    explicit TableGridToolbar(TableGridController *controller, QWidget *parent = nullptr);

    /// The button whose help text is the given one ("Add Row", "Bold", "Align Left"...); none for another text.
    QToolButton *button(const QString &helpText) const;
    /// The "%1 cells" label.
    QLabel *selectionCountLabel() const { return m_countLabel; }

    /// Shows the enabled states and the optional items as the controller's state has them.
    void refresh();

private:
    QToolButton *addButton(const QString &iconName, const QString &helpText, const std::function<void()> &action);
    QFrame *addDivider();

    TableGridController *m_controller;
    QList<QToolButton *> m_buttons;
    QLabel *m_countLabel = nullptr;
    QFrame *m_alignmentDivider = nullptr;
};
