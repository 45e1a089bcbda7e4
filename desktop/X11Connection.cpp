/*
 * Wraps an xcb connection: opening it, closing it with the last shared owner, and reading atoms
 * and properties. The two lookups send a request and block until its reply, which they free
 * themselves.
 */
#include "desktop/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

std::shared_ptr<X11Connection> X11Connection::open(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect() does not answer null on failure, and even a failed connection must be
    // disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return std::shared_ptr<X11Connection>(new X11Connection(connection, screen->root));
}

X11Connection::~X11Connection()
{
    xcb_disconnect(m_connection);
}

int X11Connection::fileDescriptor() const
{
    return xcb_get_file_descriptor(m_connection);
}

quint32 X11Connection::atom(const char *name) const
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
    const quint32 atom = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<QByteArray> X11Connection::property(quint32 window, quint32 property, quint32 type) const
{
    // The length counts units of four bytes, so at most 4096 bytes are read and a longer value is
    // cut there.
    const xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, 0, window, property, type, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QByteArray> value;
    // A property of another type than the one asked for still reports its type but carries no
    // bytes, so it gives an empty array, not none.
    if (reply->type != XCB_ATOM_NONE) {
        value =
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}
