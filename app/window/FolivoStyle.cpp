#include "app/window/FolivoStyle.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionMenuItem>

namespace {
const char *const destructiveProperty = "folivoDestructive";

const QAction *menuActionAt(const QWidget *widget, const QRect &rect)
{
    const auto *menu = qobject_cast<const QMenu *>(widget);
    return menu ? menu->actionAt(rect.center()) : nullptr;
}
} // namespace

void FolivoStyle::markDestructive(QAction *action)
{
    action->setProperty(destructiveProperty, true);
}

bool FolivoStyle::isDestructive(const QAction *action)
{
    return action && action->property(destructiveProperty).toBool();
}

void FolivoStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const QAction *action = item && element == CE_MenuItem ? menuActionAt(widget, option->rect) : nullptr;
    if (!isDestructive(action) || !action->isEnabled()) {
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

int FolivoStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
