#pragma once

#include <QWidget>

/// A widget drawn on glass: a translucent, softly lit material in a rounded
/// rectangle, over which its children lie. The interactive variant brightens
/// while the pointer is over it and more while it is pressed.
class KorvexGlassPanel : public QWidget
{
    Q_OBJECT

public:
    KorvexGlassPanel(qreal cornerRadius, bool interactive, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    bool isInteractive() const { return m_interactive; }
    /// How much the material is lit by the pointer: 0 at rest, more while
    /// hovered, most while pressed.
    qreal highlight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qreal m_cornerRadius;
    bool m_interactive;
    bool m_hovered = false;
    bool m_pressed = false;
};
