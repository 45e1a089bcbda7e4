#pragma once

#include "Components/KorvexAnimation.h"

#include <QLabel>

class KorvexTransition;

/// A label whose text is typed in steps: each new step eases in over the one before along a short ease-out, the
/// two drawn added together so that the words they share keep their strength.
class TypewriterLabel : public QLabel
{
    Q_OBJECT
public:
    /// Each typed change eases in along this: an ease-out of 0.15 s.
    static KorvexAnimation stepEase();

    explicit TypewriterLabel(QWidget *parent = nullptr);

    /// Shows the text, easing it in over the text shown so far, or at once.
    void showTyped(const QString &text, bool eased);
    /// How far the latest step has eased in: 0 just shown, 1 in full.
    qreal stepProgress() const;
    const KorvexAnimation &stepAnimation() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawText(QPainter &painter, const QString &text);

    QString m_previous;
    KorvexTransition *m_step;
};
