#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

/// A turning ring of dashes that shows work in progress; hidden while stopped, and hidden at first.
class LoadingSpinner : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)

public:
    /// The side of the square the spinner takes.
    static constexpr int side = 32;
    /// How often it turns one step further.
    static constexpr std::chrono::milliseconds stepInterval{80};

    explicit LoadingSpinner(QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    /// Shows the spinner and starts turning it.
    void start();
    /// Stops turning and hides the spinner.
    void stop();

Q_SIGNALS:
    void animatingChanged(bool animating);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int dashes = 12;

    QTimer m_timer;
    int m_step = 0;
};
