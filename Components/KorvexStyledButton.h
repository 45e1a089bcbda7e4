#pragma once

#include "Components/KorvexButtonStyle.h"

#include <QAbstractButton>

class KorvexTransition;
class QTimer;

/// A full-width button that wears one of the two button styles. Its label is
/// one row, centred: a turning progress indicator while it shows progress, the
/// icon if it has one, then the text in the button's font. The button is as
/// high as its label height and takes all the width it is offered. Pressing it
/// fades and shrinks it a little, with a quick spring.
class KorvexStyledButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool showsProgress READ showsProgress WRITE setShowsProgress NOTIFY showsProgressChanged)

public:
    /// Where the parts of the label lie in the button; a part that is not shown
    /// has an empty rectangle.
    struct LabelLayout
    {
        QRectF progress;
        QRectF icon;
        QRectF text;
    };

    /// The room between the parts of the label.
    static constexpr qreal labelSpacing = 8;
    /// The progress indicator's own size; it is drawn at 0.8 of it.
    static constexpr qreal progressSize = 20;
    static constexpr qreal progressScale = 0.8;

    KorvexStyledButton(const QString &text, KorvexButtonVariant variant, int labelHeight, QWidget *parent = nullptr);

    KorvexButtonVariant variant() const { return m_variant; }
    int labelHeight() const { return m_labelHeight; }
    bool showsProgress() const { return m_showsProgress; }
    void setShowsProgress(bool shows);
    /// What the style draws now, with the press as far as it has animated.
    KorvexButtonLook look() const;
    LabelLayout labelLayout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void showsProgressChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateSpinning();
    qreal labelWidth() const;
    void paintProgress(QPainter &painter, const QRectF &rect, const QColor &color) const;

    KorvexButtonVariant m_variant;
    int m_labelHeight;
    bool m_showsProgress = false;
    int m_progressAngle = 0;
    KorvexTransition *m_press;
    QTimer *m_spin;
};
