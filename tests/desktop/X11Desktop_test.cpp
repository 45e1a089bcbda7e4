/*
 * Checks the X11 global hotkey and the reader of the active window on a private X server, with key
 * events injected through the XTest extension. The fixture's second connection plays the keyboard,
 * the rival application and the window manager. The hotkey tests rest on the X rule that two
 * clients cannot hold the same key and modifier grab on one window. Presses arrive through the
 * event loop, so the tests wait for them rather than read the count at once.
 */
#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"
#include "CommandIntent/IntentEngine.h"
#include "KorvexCommand/NullScreenVision.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "desktop/X11ActiveWindow.h"
#include "desktop/X11Connection.h"
#include "desktop/X11Hotkey.h"
#include "tests/desktop/support/PrivateXFixture.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {
/// X keycodes of the keys the tests type (Linux input code plus 8).
constexpr quint8 controlKey = 37;
// Space has input code 57, so 57 + 8 = 65; Num Lock has 69, so 69 + 8 = 77.
constexpr quint8 spaceKey = 65;
constexpr quint8 numLockKey = 77;

class X11DesktopTest : public PrivateXFixture
{
protected:
    /// Types through the XTest extension, as a keyboard would.
    void key(quint8 keycode, bool press)
    {
        xcb_test_fake_input(other->connection(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        // Without the flush the event could stay in the client's buffer, and a test waiting for
        // the press would run out of time.
        xcb_flush(other->connection());
    }

    void tap(quint8 keycode)
    {
        key(keycode, true);
        key(keycode, false);
    }

    // Control goes down first and comes up last, because a key grab is matched against the
    // modifiers held at the moment the key is pressed.
    void controlSpace()
    {
        key(controlKey, true);
        tap(spaceKey);
        key(controlKey, false);
    }

    // Asks the server for the pointer, whose reply also carries the modifier state, locked
    // modifiers included. A failed query reads as no modifiers.
    quint16 heldModifiers()
    {
        const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(other->connection(), other->root());
        xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(other->connection(), cookie, nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

};

TEST_F(X11DesktopTest, ControlSpaceTogglesWithNumLockOnAndOff)
{
    X11HotkeyRegistrar registrar(connection);
    int presses = 0;
    const std::unique_ptr<GlobalHotkey> hotkey =
        runTask(registrar.registerHotkey(HotkeyDefinition::controlSpace(), [&presses] { ++presses; }));
    controlSpace();
    ASSERT_TRUE(waitUntil([&] { return presses == 1; }, std::chrono::seconds(5)));
    // Num Lock adds its own bit to the modifier state, and a grab for Control alone does not match
    // Control with Mod2. The second round therefore passes only if the registrar allows for the
    // lock.
    tap(numLockKey);
    ASSERT_TRUE(waitUntil([&] { return (heldModifiers() & XCB_MOD_MASK_2) != 0; }, std::chrono::seconds(5)))
        << "Num Lock is on";
    controlSpace();
    ASSERT_TRUE(waitUntil([&] { return presses == 2; }, std::chrono::seconds(5)));
    // Num Lock is still on here, so this also shows that the lock does not stand in for Control.
    tap(spaceKey);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(presses, 2) << "space alone is not the combination";
}

TEST_F(X11DesktopTest, ReleasedHotkeyFreesTheKeys)
{
    X11HotkeyRegistrar registrar(connection);
    // The handle is released at once while its registrar lives on, so it is the handle's release
    // that must free the keys.
    runTask(registrar.registerHotkey(HotkeyDefinition::controlSpace(), [] {})).reset();
    X11HotkeyRegistrar again(other);
    // A grab still held through the first connection would make the server refuse this one, and
    // the registration would throw.
    EXPECT_NO_THROW(runTask(again.registerHotkey(HotkeyDefinition::controlSpace(), [] {})));
}

TEST_F(X11DesktopTest, GrabHeldByAnotherClientIsLoggedAsAFailure)
{
    // The registrar is a temporary that is gone after this statement; the handle alone keeps the
    // grab, so it must stay in scope to the end of the test.
    const std::unique_ptr<GlobalHotkey> held =
        runTask(X11HotkeyRegistrar(other).registerHotkey(HotkeyDefinition::controlSpace(), [] {}));
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    NotificationCenter center;
    CommandBarState chat;
    KorvexCommand controller(KorvexCommand::Parts{center, chat, defaults, std::make_unique<IntentEngine>(),
                                                  std::make_unique<NullScreenVision>(), nullptr,
                                                  std::make_shared<X11HotkeyRegistrar>(connection), nullptr, nullptr});
    QStringList lines;
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    controller.configure(CommandConfiguration::defaultConfiguration());
    // There is no wait before this check, so the refusal has to be logged before configure()
    // returns.
    EXPECT_EQ(lines, QStringList{QStringLiteral("KorvexCommand: Could not register hotkey Ctrl+Space: another "
                                                "application holds the key combination")});
}

TEST_F(X11DesktopTest, ActiveWindowComesFromTheWindowManagersProperties)
{
    X11ActiveWindow windows(connection);
    EXPECT_EQ(windows.activeWindow(), std::nullopt) << "no window manager has named one";
    xcb_connection_t *x = other->connection();
    // The window is never mapped: what is read back is its id and its properties, not its
    // contents.
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, other->root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The literal holds both names with a null between them, and sizeof counts the closing null
    // too: 18 + 18 = 36 bytes. A length taken with strlen would stop after the first name.
    const char wmClass[] = "gnome-text-editor\0Gnome-text-editor";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    const quint32 pid = 4242;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, other->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, other->root(), other->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &window);
    // A round trip: the server has taken the properties before the other connection reads them.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const std::optional<ActiveWindowInfo> info = windows.activeWindow();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->windowId, window);
    EXPECT_EQ(info->processId, 4242);
    // The instance name, first in WM_CLASS, becomes the bundle id, and the class name after it
    // becomes the display name.
    EXPECT_EQ(info->bundleId, QStringLiteral("gnome-text-editor"));
    EXPECT_EQ(info->name, QStringLiteral("Gnome-text-editor"));
}

TEST(X11Keys, KeycodesAndModifierMasks)
{
    // The keycodes are again input codes plus 8: 57 for space, 30 for A and 28 for Return.
    EXPECT_EQ(X11HotkeyRegistrar::keycode(HotkeyDefinition::Key::space), 65);
    EXPECT_EQ(X11HotkeyRegistrar::keycode(HotkeyDefinition::Key::a), 38);
    EXPECT_EQ(X11HotkeyRegistrar::keycode(HotkeyDefinition::Key::return_), 36);
    using Mod = HotkeyDefinition::Modifiers;
    EXPECT_EQ(X11HotkeyRegistrar::modifierMask(Mod{Mod::control}), XCB_MOD_MASK_CONTROL);
    // Command maps to Mod4, option to Mod1 and shift to the Shift bit, combined into one mask.
    EXPECT_EQ(X11HotkeyRegistrar::modifierMask(Mod{Mod::command, Mod::option, Mod::shift}),
              XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
}
} // namespace
