#pragma once

#include <QAbstractButton>

/// A page-size choice of the PDF export sheet: its title on a capsule, filled and bold while selected, faint with a
/// thin border otherwise.
class PageSizeChip : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool isSelected READ isSelected WRITE setSelected NOTIFY isSelectedChanged)

public:
    explicit PageSizeChip(const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

Q_SIGNALS:
    void isSelectedChanged(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    bool m_selected = false;
};
