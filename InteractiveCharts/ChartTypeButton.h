#pragma once

#include "Models/ChartType.h"

#include <QAbstractButton>

/// One button of the chart type row of the customization panel: the type's symbol above its short name, on a
/// rounded tile that is tinted and outlined in the accent colour while the type is the chart's current one.
class ChartTypeButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool current READ isCurrent WRITE setCurrent NOTIFY currentChanged)

public:
    static constexpr QSize tileSize{50, 44};
    static constexpr qreal cornerRadius = 6;
    static constexpr int symbolSide = 16;
    static constexpr int symbolToName = 4;

    explicit ChartTypeButton(ChartType type, QWidget *parent = nullptr);

    ChartType type() const { return m_type; }
    /// Whether the button's type is the chart's type.
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);

    QSize sizeHint() const override { return tileSize; }

Q_SIGNALS:
    void currentChanged(bool current);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChartType m_type;
    bool m_current = false;
};
