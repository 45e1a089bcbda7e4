#pragma once

#include <QAbstractButton>
#include <QFont>

class KorvexTransition;

/// A capsule button of the settings: the tabs and the page-size and transcript chips. Selected, it is a solid
/// capsule in the appearance's contrast colour (white when dark, black when light) with its title in the
/// inverse colour; otherwise a faint fill and border with the title in the text colour. On screen, the look moves
/// to a new selection along the settings' spring, unless motion is reduced.
class CapsuleButton : public QAbstractButton
{
    Q_OBJECT

public:
    /// A button with the title, an optional symbol before it (one SettingsIcons ships), the font and the inner
    /// margins.
    CapsuleButton(const QString &title, const QString &iconName, const QFont &font, QMargins padding,
                  QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    /// Shows the selected look, the title semibold.
    void setSelected(bool selected);
    /// With reduced motion a new selection shows at once.
    void setReducesMotion(bool reduce);
    /// How selected the button looks now: 0 not, 1 fully (a spring may pass 1 briefly).
    qreal selectedLook() const;
    /// Whether the look is still moving to the selection.
    bool isMoving() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    bool hasIcon() const;

    QString m_iconName;
    QFont m_font;
    QMargins m_padding;
    bool m_selected = false;
    bool m_reducesMotion = false;
    KorvexTransition *m_look;
};
