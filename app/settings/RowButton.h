#pragma once

#include <QAbstractButton>

/// A row of the settings that acts as one button: its children (texts, a chevron) are laid out by the layout
/// it is given, and a click anywhere on it presses it. It draws nothing of its own.
class RowButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RowButton(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
