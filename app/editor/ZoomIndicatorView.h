#pragma once

#include <QWidget>

class QTimer;
class QVariantAnimation;

/// The durations of the zoom badge's life; tests shorten them.
struct ZoomIndicatorTiming
{
    /// Growing from the starting scale to full size.
    int growMs = 300;
    /// From coming on screen to the start of the fade.
    int holdMs = 1000;
    /// Fading out; dismissed follows right after.
    int fadeMs = 500;
};

/// The large transient badge in the middle of the editor showing the zoom percentage after a zoom step
/// ("110%"). Once on screen it grows to full size, holds, fades out and then reports dismissed.
class ZoomIndicatorView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int percentage READ percentage WRITE setPercentage NOTIFY percentageChanged)

public:
    static constexpr qreal startScale = 0.8;
    static constexpr qreal fadedScale = 0.9;

    explicit ZoomIndicatorView(int percentage, QWidget *parent = nullptr, ZoomIndicatorTiming timing = {});

    /// The whole percentage a zoom level reads as: 1.1 is 110.
    static int percentageOf(qreal zoomLevel);

    int percentage() const { return m_percentage; }
    /// Changes the number shown; the timing started on screen goes on unchanged.
    void setPercentage(int percentage);
    /// The text shown: the percentage and a percent sign.
    QString text() const;
    /// The opacity of the whole badge.
    qreal opacity() const { return m_opacity; }
    /// The scale of the whole badge around its centre.
    qreal scale() const { return m_scale; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void percentageChanged(int percentage);
    /// The badge has faded out, or left the screen before that; emitted once.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startFade();
    void dismiss();

    int m_percentage;
    qreal m_opacity = 1.0;
    qreal m_scale = startScale;
    bool m_started = false;
    bool m_dismissed = false;
    QVariantAnimation *m_grow;
    QVariantAnimation *m_fade;
    QTimer *m_hold;
};
