/*
 * Checks which window the X11 capture picks, how it lists the windows and what it throws when none
 * will do, all on a private X server. The fixture's second connection plays the other applications
 * and the window manager, while the capture reads through a connection of its own. A test makes
 * its windows, sets their properties and calls stack() last, because that call both publishes the
 * order and makes sure the server has handled what was sent before it.
 */
#include "CommandVision/ScreenCaptureError.h"
#include "desktop/X11WindowCapture.h"
#include "tests/desktop/support/PrivateXFixture.h"
#include "tests/support/RunTask.h"

#include <QColor>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {
// The process ids are just values for the _NET_WM_PID property; no process with these numbers is
// started.
constexpr quint32 editorPid = 4242;
constexpr quint32 browserPid = 5151;
constexpr quint32 orange = 0xff8000;
constexpr quint32 blue = 0x0000ff;

/// A window manager's view of the private X server, kept by a client of its own: the test makes the windows
/// of other applications and of this one there, and announces their stacking as a window manager would.
class X11CaptureTest : public PrivateXFixture
{
protected:
    void SetUp() override
    {
        PrivateXFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        capture = std::make_unique<X11WindowCapture>(connection);
    }

    /// A mapped window filled with the colour, owned by the process, with the class name.
    xcb_window_t window(QRect frame, quint32 pid, quint32 colour, const QByteArray &className = "Editor",
                        bool map = true)
    {
        // The requests below are queued and nothing here waits for the server, so a window can be
        // relied on from the capture's connection only after stack().
        xcb_connection_t *x = other->connection();
        const xcb_window_t id = xcb_generate_id(x);
        // With a background pixel the server paints the window itself when it is mapped, so no
        // client has to draw or answer expose events.
        const quint32 values[] = {colour};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, id, other->root(), qint16(frame.x()), qint16(frame.y()),
                          quint16(frame.width()), quint16(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        // WM_CLASS is two strings, each ended by a null: the instance name, then the class name.
        // "Editor" gives "editor", null, "Editor", null, 14 bytes in all.
        const QByteArray wmClass = className.toLower() + '\0' + className + '\0';
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            quint32(wmClass.size()), wmClass.constData());
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, other->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (map)
            xcb_map_window(x, id);
        return id;
    }

    // Sets a property whose value is a list of atoms, replacing any earlier list. The length
    // passed is the number of 32-bit items, not of bytes.
    void setAtoms(xcb_window_t window, const char *property, const QList<const char *> &names)
    {
        QList<quint32> atoms;
        for (const char *name : names)
            atoms.append(other->atom(name));
        xcb_change_property(other->connection(), XCB_PROP_MODE_REPLACE, window, other->atom(property), XCB_ATOM_ATOM,
                            32, quint32(atoms.size()), atoms.constData());
    }

    /// The stacking list, bottom to top, then a round trip: the server has it all before the capture reads.
    void stack(const QList<xcb_window_t> &bottomToTop)
    {
        xcb_connection_t *x = other->connection();
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, other->root(), other->atom("_NET_CLIENT_LIST_STACKING"),
                            XCB_ATOM_WINDOW, 32, quint32(bottomToTop.size()), bottomToTop.constData());
        // The server handles one client's requests in order, so this reply cannot come before the
        // windows and properties queued earlier are in place. The reply itself is not needed, but
        // it is the caller's to free.
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    }

    // The constants have no alpha, while an opaque image's pixel reads with alpha 255. Going
    // through QColor adds it: 0xff8000 becomes 0xffff8000.
    static QRgb pixel(quint32 colour) { return QColor(QRgb(colour)).rgb(); }

    std::unique_ptr<X11WindowCapture> capture;
};

TEST_F(X11CaptureTest, CapturesTheFrontApplicationsWindowNeverOneOfThisApplication)
{
    const quint32 ownPid = quint32(QCoreApplication::applicationPid());
    // This application's window is the largest and in front, under a class name that is not "Folivo" (it is
    // made first, so that the server draws the others over it).
    const xcb_window_t own = window({0, 0, 700, 500}, ownPid, 0x00ff00, "Test_desktop");
    // The editor ends where the browser begins, at 300 across and 200 down, so neither covers the
    // other's pixels.
    const xcb_window_t editor = window({0, 0, 300, 200}, editorPid, orange);
    const xcb_window_t browser = window({300, 200, 500, 400}, browserPid, blue, "Browser");
    stack({browser, editor, own});

    // The editor has 60,000 square pixels and the browser 200,000, so a choice by size alone would
    // give the wrong window here.
    const QImage front = runTask(capture->captureFrontmostWindow(editorPid));
    EXPECT_EQ(front.size(), QSize(300, 200)) << "the frontmost application's window, though another is larger";
    EXPECT_EQ(front.pixel(150, 100), pixel(orange));

    // The process asked for is the test itself, whose window has 350,000 square pixels. It has to
    // be left out by its process id, and the browser is then the largest that remains.
    const QImage fallback = runTask(capture->captureFrontmostWindow(qint64(ownPid)));
    EXPECT_EQ(fallback.size(), QSize(500, 400)) << "this application in front: the largest window of another";
    EXPECT_EQ(fallback.pixel(250, 200), pixel(blue));
}

TEST_F(X11CaptureTest, WindowListRunsFrontToBackWithTheLayerFromMappingStateAndType)
{
    // This window has neither a state nor a type property and still counts as being on the normal
    // layer.
    const xcb_window_t bottom = window({0, 0, 200, 200}, editorPid, orange);
    const xcb_window_t hidden = window({0, 0, 200, 200}, editorPid, orange);
    // The hidden state stands second, so reading just the first atom of the list would miss it.
    setAtoms(hidden, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_HIDDEN"});
    const xcb_window_t dock = window({0, 0, 200, 200}, editorPid, orange);
    setAtoms(dock, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    const xcb_window_t unmapped = window({0, 0, 200, 200}, editorPid, orange, "Editor", false);
    const xcb_window_t typed = window({0, 0, 320, 240}, browserPid, blue, "Browser");
    setAtoms(typed, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
    stack({bottom, hidden, dock, unmapped, typed});

    const std::optional<QList<CaptureWindowRecord>> windows = capture->windowList();
    ASSERT_TRUE(windows.has_value());
    QList<std::pair<quint32, bool>> layers;
    for (const CaptureWindowRecord &record : *windows)
        layers.append({record.windowId, record.onNormalLayer});
    // The reverse of the order given to stack(). Windows off the normal layer stay in the list and
    // are marked, not dropped.
    EXPECT_EQ(layers, (QList<std::pair<quint32, bool>>{
                          {typed, true}, {unmapped, false}, {dock, false}, {hidden, false}, {bottom, true}}));
    const CaptureWindowRecord &front = windows->first();
    EXPECT_EQ(front.ownerPid, browserPid);
    // The owner's name is the class part of WM_CLASS, not the lower-case instance part.
    EXPECT_EQ(front.ownerName, QStringLiteral("Browser"));
    EXPECT_EQ(front.width, 320);
    EXPECT_EQ(front.height, 240);
}

// The window starts at 650 across and 500 down, so 800 - 650 = 150 columns and 600 - 500 = 100
// rows of it are on the screen.
TEST_F(X11CaptureTest, WindowPartlyOffTheScreenGivesItsVisiblePart)
{
    // The private server's screen is 800 by 600.
    stack({window({650, 500, 300, 200}, editorPid, orange)});
    const QImage image = runTask(capture->captureFrontmostWindow(editorPid));
    EXPECT_EQ(image.size(), QSize(150, 100));
    EXPECT_EQ(image.pixel(0, 0), pixel(orange));
}

TEST_F(X11CaptureTest, NoUsableWindowOrNoStackingListFindsNoActiveWindow)
{
    const auto failure = [this] {
        try {
            runTask(capture->captureFrontmostWindow(editorPid));
        } catch (const ScreenCaptureError &error) {
            return std::optional(error.kind());
        }
        return std::optional<ScreenCaptureError::Kind>();
    };
    // Nothing has called stack() yet, so the root window has no stacking property at all.
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::noActiveWindow) << "no window manager keeps a stacking list";
    // The process matches and the window is mapped, which leaves its size as the reason for the
    // failure.
    stack({window({0, 0, 100, 100}, editorPid, orange)});
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::noActiveWindow) << "a window of 10,000 square pixels is too small";
}
} // namespace
