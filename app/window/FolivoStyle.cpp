/*
 * Changes the look of a few controls and leaves the rest to QProxyStyle. Menu items and scroll
 * bars go to the base style with a copy of their option whose palette is altered, so the base
 * still does the painting, while an unticked checkbox is painted by the base first and outlined
 * afterwards. Nothing is kept between calls, so what is drawn follows from the arguments and the
 * state of the menu's action.
 */
#include "app/window/FolivoStyle.h"

#include "platform/DestructiveCommand.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>

namespace {
// The style option carries no QAction, so the action is found by the centre of the item's
// rectangle; null for a widget that is no menu.
const QAction *menuActionAt(const QWidget *widget, const QRect &rect)
{
    const auto *menu = qobject_cast<const QMenu *>(widget);
    return menu ? menu->actionAt(rect.center()) : nullptr;
}
} // namespace

void FolivoStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const QAction *action = item && element == CE_MenuItem ? menuActionAt(widget, option->rect) : nullptr;
    // isMarked must answer false for the null action of other controls, as isEnabled is called
    // right after it; a disabled item keeps the base style's drawing.
    if (!DestructiveCommand::isMarked(action) || !action->isEnabled()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem destructive(*item);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            destructive.palette.setColor(group, role, destructiveColor);
    }
    QProxyStyle::drawControl(element, &destructive, painter, widget);
}

void FolivoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool checkBox = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!checkBox || !option->state.testFlag(State_Off))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::PlaceholderText), 1));
    // Moved in by half a pixel so that the one-pixel pen fills whole pixels: a 16-pixel box is
    // outlined from 0.5 to 15.5.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

void FolivoStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The thumb is painted in the button colour, which on a light palette is nearly the white it scrolls over.
    QStyleOptionSlider thumb(*bar);
    thumb.palette.setColor(QPalette::Button, option->palette.color(QPalette::Mid));
    QProxyStyle::drawComplexControl(control, &thumb, painter, widget);
}

int FolivoStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
