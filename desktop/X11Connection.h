#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct xcb_connection_t;

/// A connection of our own to an X11 display, apart from the one the windows use, so that key grabs and
/// property reads do not depend on the platform plugin the application runs with.
class X11Connection
{
public:
    /// Connects to the display (the DISPLAY variable when empty); none when it cannot.
    static std::shared_ptr<X11Connection> open(const QByteArray &display = {});
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    quint32 root() const { return m_root; }
    int fileDescriptor() const;
    /// The atom of the name, made when missing.
    quint32 atom(const char *name) const;
    /// A window's property as raw bytes; none when it is missing.
    std::optional<QByteArray> property(quint32 window, quint32 property, quint32 type) const;

private:
    X11Connection(xcb_connection_t *connection, quint32 root) : m_connection(connection), m_root(root) {}

    xcb_connection_t *m_connection;
    quint32 m_root;
};
