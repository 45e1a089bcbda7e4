#pragma once

#include <QAbstractButton>

/// The on/off switch of the settings rows: a checkable button drawn as a track with a knob.
class SettingsSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SettingsSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(40, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
