#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// Where a flow puts its items: one frame per item, in item order, and the size of the whole.
struct FlowArrangement
{
    QList<QRectF> frames;
    QSizeF size;
};

/// Lines items of the given sizes up from left to right, starting a new row when the next item would cross
/// the available width (none: unbounded). The first item of a row never moves down, so an item wider than the
/// width sits alone; an item ending exactly at the edge stays. `spacing` is the gap between items and between
/// rows; rows are top-aligned and as tall as their tallest item. The size is (available width, height).
FlowArrangement arrangeFlow(const QList<QSizeF> &sizes, qreal spacing, std::optional<qreal> availableWidth);

/// A layout that places its widgets by arrangeFlow at their size hints, with the given spacing.
class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit FlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    FlowArrangement arrange(std::optional<qreal> width) const;

    qreal m_spacing;
    QList<QLayoutItem *> m_items;
};
