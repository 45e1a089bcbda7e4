/*
 * Finds the active window by reading properties over the shared X11 connection. The root window
 * names the active window, and that window's own properties then supply the process and the names.
 * Only the window id is required; the other fields are filled as far as they can be read.
 */
#include "desktop/X11ActiveWindow.h"

#include "desktop/X11Connection.h"

#include <QList>

#include <xcb/xcb.h>

#include <cstring>

namespace {
std::optional<quint32> cardinal(const std::optional<QByteArray> &value)
{
    if (!value || value->size() < qsizetype(sizeof(quint32)))
        return std::nullopt;
    quint32 number = 0;
    // Copied rather than cast, since the bytes carry no promise of alignment for a 32-bit number.
    std::memcpy(&number, value->constData(), sizeof number);
    return number;
}

std::optional<QString> nonEmpty(const QByteArray &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(text));
}
} // namespace

X11ActiveWindow::X11ActiveWindow(std::shared_ptr<X11Connection> connection) : m_connection(std::move(connection))
{
}

std::optional<ActiveWindowInfo> X11ActiveWindow::activeWindow() const
{
    const X11Connection &x11 = *m_connection;
    const std::optional<quint32> window =
        cardinal(x11.property(x11.root(), x11.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW));
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    ActiveWindowInfo info;
    info.windowId = *window;
    if (const std::optional<quint32> pid = cardinal(x11.property(*window, x11.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL)))
        info.processId = *pid;
    // WM_CLASS holds two texts, each ended by a zero byte: the instance name, then the class name.
    if (const std::optional<QByteArray> names = x11.property(*window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const QList<QByteArray> parts = names->split('\0');
        // "code\0Code\0" splits into "code", "Code" and an empty rest; value() answers an empty
        // text for a part that is not there, which nonEmpty() turns into none.
        info.bundleId = nonEmpty(parts.value(0));
        info.name = nonEmpty(parts.value(1));
    }
    return info;
}
