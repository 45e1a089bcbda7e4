#pragma once

#include <QColor>
#include <QObject>

class QAbstractButton;
class QVariantAnimation;

/// A small spinning progress indicator shown as a button's icon while it runs; the button's own icon is set again
/// by its owner when it stops.
class TranscriptSpinner : public QObject
{
    Q_OBJECT

public:
    /// One turn takes this long.
    static constexpr int turnMilliseconds = 1000;

    explicit TranscriptSpinner(QAbstractButton &button);

    bool isSpinning() const;
    /// Spins in the colour (also when the button is disabled); the colour of a running spinner can change.
    void start(const QColor &color);
    void stop();

private:
    void draw(int angle);

    QAbstractButton &m_button;
    QVariantAnimation *m_turn;
    QColor m_color;
};
