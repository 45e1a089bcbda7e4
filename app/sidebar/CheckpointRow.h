#pragma once

#include "Models/DocumentCheckpoint.h"

#include <QWidget>

class QLabel;
class QPushButton;

/// One checkpoint in the sidebar: the start of the request it preceded, the time it was taken, and "Restore".
class CheckpointRow : public QWidget
{
    Q_OBJECT

public:
    explicit CheckpointRow(const DocumentCheckpoint &checkpoint, QWidget *parent = nullptr);

    const DocumentCheckpoint &checkpoint() const { return m_checkpoint; }
    QString previewText() const;
    QString timeText() const;

Q_SIGNALS:
    void restoreRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DocumentCheckpoint m_checkpoint;
    QWidget *m_preview;
};
