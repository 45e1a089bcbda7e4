/*
 * Asks the X server whether the compositing manager's selection has an owner. Each call waits for
 * two replies and caches nothing, so the answer follows a manager that starts or stops.
 */
#include "Components/DesktopCompositing.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <memory>

namespace DesktopCompositing {
bool isActive()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t *connection = x11->connection();
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const QByteArray name = "_NET_WM_CM_S0";
    // xcb hands over replies allocated with malloc, hence free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                              nullptr),
        &free);
    if (!atom)
        return true;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &free);
    // A missing reply here counts as no compositing, unlike a missing atom above.
    return owner && owner->owner != XCB_NONE;
}
} // namespace DesktopCompositing
