#pragma once

#include <QWidget>

/// The "Updates" card of the General tab: what this build does about new versions of the application.
class UpdatesCard : public QWidget
{
    Q_OBJECT

public:
    explicit UpdatesCard(QWidget *parent = nullptr);
};
