#pragma once

#include <QWidget>

class QLabel;

/// The floating bar that tells how many AI edits wait in the open document and offers to accept or reject all
/// of them at once. It knows only the number: the buttons leave it as signals and change nothing in the bar.
class InlineDiffToolbar : public QWidget
{
    Q_OBJECT

public:
    /// Space the bar leaves beside it and below it over the editor area.
    static constexpr int sideMargin = 16;
    static constexpr int bottomMargin = 24;

    explicit InlineDiffToolbar(qint64 pendingCount, QWidget *parent = nullptr);

    qint64 pendingCount() const { return m_pendingCount; }
    void setPendingCount(qint64 count);

    /// "1 pending change", else the count in plain digits and " pending changes".
    static QString countText(qint64 count);

Q_SIGNALS:
    void acceptAllRequested();
    void rejectAllRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_pendingCount;
    QLabel *m_count;
};
