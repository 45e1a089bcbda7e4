#pragma once

#include "Components/KorvexAnimation.h"

#include <QLabel>

class KorvexTransition;

/// A label whose text is typed in steps: each new step eases in over the one before along a short ease-out, the
/// two drawn added together so that the words they share keep their strength. Given the whole text to come, it
/// takes that text's room and draws each step where the step's words will stand in it, so that typed words stay
/// in place.
class TypewriterLabel : public QLabel
{
    Q_OBJECT
public:
    /// Each typed change eases in along this: an ease-out of 0.15 s.
    static KorvexAnimation stepEase();

    explicit TypewriterLabel(QWidget *parent = nullptr);

    /// Shows the text, easing it in over the text shown so far, or at once.
    void showTyped(const QString &text, bool eased);
    /// The whole text the steps lead to; the label lays out each step as the start of it.
    void reserve(const QString &whole);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    /// How far the latest step has eased in: 0 just shown, 1 in full.
    qreal stepProgress() const;
    const KorvexAnimation &stepAnimation() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawText(QPainter &painter, const QString &text);
    /// The room the whole text takes at the width of the contents; none without a whole text.
    QSize reservedSize(int width) const;
    /// The margins around the text: the frame's and the label's own.
    QMargins textMargins() const;

    QString m_previous;
    QString m_whole;
    KorvexTransition *m_step;
};
