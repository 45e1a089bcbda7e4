#pragma once

#include "Components/KorvexAnimation.h"
#include "Components/KorvexButtonStyle.h"

#include <QAbstractButton>
#include <QFont>
#include <QMargins>

class KorvexTransition;

/// The command bar's four button looks.
enum class CommandButtonStyle { primary, secondary, text, success };

/// What a style draws for one state of a button: the capsule look (label, fill, border, opacity, scale) with
/// the label's font, the padding around it, the least width and the animation of the press.
struct CommandButtonLook
{
    KorvexButtonLook look;
    QFont font;
    QMargins padding;
    int minimumWidth = 0;
    KorvexAnimation pressAnimation;
};

/// The look of a style for the palette's appearance; pressed runs from 0 (up) to 1 (down) as the press animates.
/// A disabled button takes the disabled opacity however it is pressed.
CommandButtonLook commandButtonLook(CommandButtonStyle style, const QPalette &palette, bool enabled, qreal pressed);

/// A button that wears one of the command bar's styles: the label centred on its capsule, at least the style's
/// least width, fading and shrinking a little as it is pressed.
class CommandButton : public QAbstractButton
{
    Q_OBJECT
public:
    CommandButton(const QString &text, CommandButtonStyle style, QWidget *parent = nullptr);

    CommandButtonStyle style() const { return m_style; }
    /// What the style draws now, with the press as far as it has animated.
    CommandButtonLook look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CommandButtonStyle m_style;
    KorvexTransition *m_press;
};
