#pragma once

#include <QTimer>
#include <QWidget>

/// A small spinning progress indicator: a ring of dashes, each fainter behind the turning brightest one, in the
/// text colour; it turns while it is shown.
class SettingsSpinner : public QWidget
{
    Q_OBJECT
public:
    /// One turn takes this long.
    static constexpr std::chrono::milliseconds turn{1000};

    /// A spinner as tall as the font's line.
    explicit SettingsSpinner(const QFont &font, QWidget *parent = nullptr);

    bool isSpinning() const { return m_step.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_step;
    int m_leading = 0;
};
