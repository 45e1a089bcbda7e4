/*
 * Registers a global key by grabbing it on the root window and runs a callback on each matching
 * press. The registrar translates the key and modifiers, builds an X11Hotkey and calls its grab();
 * the caller then owns the hotkey, and destroying it releases the key. Presses arrive on the
 * shared connection, whose descriptor a socket notifier watches, so an event loop must be running
 * for them to be seen.
 */
#include "desktop/X11Hotkey.h"

#include "desktop/X11Connection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {
/// Num Lock sits on Mod2 in every keymap the desktops ship.
constexpr quint16 numLockMask = XCB_MOD_MASK_2;
// A grab matches the modifier state exactly, so each lock state needs its own: Control+Shift
// (0x05) is grabbed as 0x05, 0x07, 0x15 and 0x17.
constexpr std::array<quint16, 4> lockVariants{0, XCB_MOD_MASK_LOCK, numLockMask, XCB_MOD_MASK_LOCK | numLockMask};

/// One grabbed combination; the grabs go with it.
class X11Hotkey : public GlobalHotkey
{
public:
    X11Hotkey(std::shared_ptr<X11Connection> connection, quint8 keycode, quint16 modifiers,
              std::function<void()> onPress)
        : m_connection(std::move(connection))
        , m_keycode(keycode)
        , m_modifiers(modifiers)
        , m_onPress(std::move(onPress))
        , m_notifier(m_connection->fileDescriptor(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { readEvents(); });
    }

    ~X11Hotkey() override
    {
        // This also runs after a grab() that was refused halfway; ungrabbing a combination this
        // client does not hold has no effect.
        xcb_connection_t *connection = m_connection->connection();
        for (quint16 variant : lockVariants)
            xcb_ungrab_key(connection, m_keycode, m_connection->root(), m_modifiers | variant);
        // A round trip, not a flush: the server has released the keys before another client may ask for them.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    /// Grabs every variant; on a refusal releases those taken and answers the reason.
    std::optional<QString> grab()
    {
        xcb_connection_t *connection = m_connection->connection();
        for (quint16 variant : lockVariants) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(connection, 1, m_connection->root(), m_modifiers | variant, m_keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's verdict on this one grab, so a refusal is known here and does
            // not turn up later among the events.
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                const int code = error->error_code;
                std::free(error);
                return code == XCB_ACCESS ? QStringLiteral("another application holds the key combination")
                                          : QStringLiteral("the X server refused the grab (error %1)").arg(code);
            }
        }
        return std::nullopt;
    }

private:
    void readEvents()
    {
        // Reads until the queue is empty: xcb may take several events off the socket at once, and
        // the notifier would not fire again for those already queued.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection->connection())) {
            if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
                const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
                // The lock bits are dropped before comparing: Control+Shift with Num Lock on
                // arrives as 0x15 and is compared as 0x05.
                const quint16 held = press->state & ~(XCB_MOD_MASK_LOCK | numLockMask);
                if (press->detail == m_keycode && held == m_modifiers)
                    m_onPress();
            }
            std::free(event);
        }
    }

    std::shared_ptr<X11Connection> m_connection;
    quint8 m_keycode;
    quint16 m_modifiers;
    std::function<void()> m_onPress;
    // Declared last, so it is built after the connection whose descriptor it needs and destroyed
    // before that connection can close.
    QSocketNotifier m_notifier;
};
} // namespace

X11HotkeyRegistrar::X11HotkeyRegistrar(std::shared_ptr<X11Connection> connection) : m_connection(std::move(connection))
{
}

QCoro::Task<std::unique_ptr<GlobalHotkey>> X11HotkeyRegistrar::registerHotkey(HotkeyDefinition hotkey,
                                                                              std::function<void()> onPress)
{
    auto grabbed = std::make_unique<X11Hotkey>(m_connection, keycode(hotkey.key), modifierMask(hotkey.modifiers),
                                               std::move(onPress));
    // Throwing destroys the hotkey, and its destructor releases the variants taken before the
    // refusal.
    if (const std::optional<QString> refusal = grabbed->grab())
        throw HotkeyError(*refusal);
    co_return grabbed;
}

quint16 X11HotkeyRegistrar::modifierMask(HotkeyDefinition::Modifiers modifiers)
{
    using Mod = HotkeyDefinition::Modifiers;
    // The lock bits never enter this mask, which lets readEvents() strip them from a press and
    // compare the rest for equality.
    quint16 mask = 0;
    if (modifiers.contains(Mod::control))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.contains(Mod::shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.contains(Mod::option))
        mask |= XCB_MOD_MASK_1;
    if (modifiers.contains(Mod::command))
        mask |= XCB_MOD_MASK_4;
    return mask;
}

quint8 X11HotkeyRegistrar::keycode(HotkeyDefinition::Key key)
{
    // An input code of 57 gives keycode 65.
    return quint8(HotkeyDefinition::evdevCode(key) + 8);
}
