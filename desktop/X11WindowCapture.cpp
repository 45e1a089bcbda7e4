/*
 * Captures one window's picture from the X server. captureFrontmostWindow() lists the windows
 * front to back, lets chooseCaptureWindow() pick one, and reads its visible part with grab(). The
 * queries are blocking round trips on the shared connection, and a window may close between any
 * two of them, so their replies are checked before use. The window manager's properties are read
 * through xcb-ewmh, whose atoms the constructor interns before anything else can run.
 */
#include "desktop/X11WindowCapture.h"

#include "CommandVision/ScreenCaptureError.h"
#include "platform/Log.h"
#include "desktop/X11Connection.h"

#include <QCoreApplication>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("[ScreenCapture] ") + text);
}

/// An xcb reply freed with its scope.
template <typename Reply>
struct Freed
{
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

/// Pixels of 32 bits, least significant byte first: what a 24- or 32-bit TrueColor screen sends on this machine.
bool readsAsRgb32(const xcb_setup_t *setup, quint8 depth)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return false;
    // The depth alone does not tell how pixels are packed: 24-bit colour may take three bytes or
    // four. grab() counts four bytes for each pixel, so the server's format list must confirm 32
    // bits.
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32;
    }
    return false;
}
} // namespace

// A named type over xcb's struct, so that the header can declare it without including xcb_ewmh.h.
struct X11WindowCapture::Ewmh : xcb_ewmh_connection_t
{
};

X11WindowCapture::X11WindowCapture(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
    , m_ewmh(std::make_unique<Ewmh>())
{
    // The requests go out together and the second call collects the replies; it also frees the
    // cookies.
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection->connection(), m_ewmh.get());
    xcb_ewmh_init_atoms_replies(m_ewmh.get(), cookies, nullptr);
}

X11WindowCapture::~X11WindowCapture()
{
    // Frees what xcb-ewmh allocated inside the struct, not the struct itself or the connection,
    // which have their own owners.
    xcb_ewmh_connection_wipe(m_ewmh.get());
}

// Nothing is awaited here, so the whole capture runs in one go and blocks the calling thread until
// it ends.
QCoro::Task<QImage> X11WindowCapture::captureFrontmostWindow(std::optional<qint64> frontmostPid)
{
    const std::optional<QList<CaptureWindowRecord>> windows = windowList();
    if (!windows) {
        log(QStringLiteral("Failed to get window list"));
        throw ScreenCaptureError(ScreenCaptureError::Kind::noActiveWindow);
    }
    const std::optional<quint32> chosen =
        chooseCaptureWindow(*windows, frontmostPid, QCoreApplication::applicationPid());
    if (!chosen)
        throw ScreenCaptureError(ScreenCaptureError::Kind::noActiveWindow);
    log(QStringLiteral("Attempting to capture window ID: %1").arg(*chosen));
    const QImage image = grab(*chosen);
    if (image.isNull()) {
        log(QStringLiteral("The window %1 could not be read").arg(*chosen));
        throw ScreenCaptureError(ScreenCaptureError::Kind::captureFailed);
    }
    log(QStringLiteral("Successfully captured image: %1x%2").arg(image.width()).arg(image.height()));
    co_return image;
}

std::optional<QList<CaptureWindowRecord>> X11WindowCapture::windowList() const
{
    xcb_ewmh_get_windows_reply_t stacking;
    if (!xcb_ewmh_get_client_list_stacking_reply(m_ewmh.get(), xcb_ewmh_get_client_list_stacking(m_ewmh.get(), 0),
                                                 &stacking, nullptr))
        return std::nullopt;
    QList<CaptureWindowRecord> windows;
    // Counts down without passing zero: three windows are read as 2, 1, 0, and an empty list reads
    // nothing although the index is unsigned.
    for (quint32 i = stacking.windows_len; i-- > 0;)
        windows.append(record(stacking.windows[i]));
    // The ids lie inside the reply, so it can be released only after the loop has read them.
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    return windows;
}

CaptureWindowRecord X11WindowCapture::record(quint32 window) const
{
    xcb_connection_t *x = m_connection->connection();
    CaptureWindowRecord record;
    record.windowId = window;
    record.onNormalLayer = onNormalLayer(window);
    quint32 pid = 0;
    // A query that fails leaves its field as it was, so a window without a process id or a class
    // name still gets a record.
    if (xcb_ewmh_get_wm_pid_reply(m_ewmh.get(), xcb_ewmh_get_wm_pid(m_ewmh.get(), window), &pid, nullptr))
        record.ownerPid = pid;
    // WM_CLASS holds two texts, each ended by a zero byte: the instance name, then the class name.
    if (const std::optional<QByteArray> names = m_connection->property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
        record.ownerName = QString::fromUtf8(names->split('\0').value(1));
    const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr)};
    if (geometry) {
        record.width = geometry->width;
        record.height = geometry->height;
    }
    return record;
}

bool X11WindowCapture::onNormalLayer(quint32 window) const
{
    xcb_connection_t *x = m_connection->connection();
    const Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr)};
    // Viewable means that the window and all its ancestors are mapped; a window that has closed
    // gives no reply and is left out too.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    xcb_ewmh_get_atoms_reply_t state;
    if (xcb_ewmh_get_wm_state_reply(m_ewmh.get(), xcb_ewmh_get_wm_state(m_ewmh.get(), window), &state, nullptr)) {
        // The answer is worked out before the wipe, because the atoms point into the reply.
        const bool hidden = std::find(state.atoms, state.atoms + state.atoms_len, m_ewmh->_NET_WM_STATE_HIDDEN)
                            != state.atoms + state.atoms_len;
        xcb_ewmh_get_atoms_reply_wipe(&state);
        if (hidden)
            return false;
    }
    // The first type is the one the window prefers; a window that names none is a normal one.
    xcb_ewmh_get_atoms_reply_t types;
    if (!xcb_ewmh_get_wm_window_type_reply(m_ewmh.get(), xcb_ewmh_get_wm_window_type(m_ewmh.get(), window), &types,
                                           nullptr))
        return true;
    const bool normal = types.atoms_len == 0 || types.atoms[0] == m_ewmh->_NET_WM_WINDOW_TYPE_NORMAL;
    xcb_ewmh_get_atoms_reply_wipe(&types);
    return normal;
}

QImage X11WindowCapture::grab(quint32 window) const
{
    xcb_connection_t *x = m_connection->connection();
    const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr)};
    // The window's own corner (0, 0) in root coordinates. A window manager's frame may be its
    // parent, so the position in its geometry would not do; the result is negative when the window
    // sticks out to the left or top.
    const Freed<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, window, m_connection->root(), 0, 0), nullptr)};
    // The first screen, the same one X11Connection::open() takes its root from, so the position
    // and the screen's size belong together.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    if (!geometry || !origin || !readsAsRgb32(xcb_get_setup(x), geometry->depth))
        return {};
    // The server reads only what lies on the screen: the window's rectangle is cut to it first.
    const QRect onScreen = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                               .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (onScreen.isEmpty())
        return {};
    // Back to the window's own coordinates, which the image request expects. An 800x600 window at
    // (-100, 50) on a 1920x1080 screen is cut to 700x600 at (0, 50), which is (100, 0) inside the
    // window.
    const QRect part = onScreen.translated(-origin->dst_x, -origin->dst_y);
    const Freed<xcb_get_image_reply_t> pixels{
        xcb_get_image_reply(x,
                            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, qint16(part.x()), qint16(part.y()),
                                          quint16(part.width()), quint16(part.height()), ~0u),
                            nullptr)};
    // The copy below reads exactly this many bytes, 1,680,000 for 700x600, so a shorter reply is
    // turned away first.
    if (!pixels || xcb_get_image_data_length(pixels.reply) < part.width() * part.height() * 4)
        return {};
    QImage image(part.size(), QImage::Format_RGB32);
    const uchar *data = xcb_get_image_data(pixels.reply);
    // Pixels of 32 bits leave no padding between the server's rows, so row 2 of a 700 pixel wide
    // picture starts at byte 5600. The image gets its own copy, as the reply is freed on return.
    for (int row = 0; row < part.height(); ++row)
        std::memcpy(image.scanLine(row), data + qsizetype(row) * part.width() * 4, size_t(part.width()) * 4);
    return image;
}
