#pragma once

#include <QAbstractButton>

/// A button of a settings card, drawn by itself: "outline" (a capsule stroked in the text colour at 30 %),
/// "filled" (a capsule in the appearance's contrast colour, the title in the inverse), "quiet" (a small title in
/// the secondary colour) or "destructive" (a red title).
class CardActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { outline, filled, quiet, destructive };

    CardActionButton(const QString &title, Look look, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    /// The title's colour in the button's palette.
    QColor titleColor() const;
    /// The capsule's fill; invalid for the looks without one.
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool hasCapsule() const { return m_look == Look::outline || m_look == Look::filled; }

    Look m_look;
};
