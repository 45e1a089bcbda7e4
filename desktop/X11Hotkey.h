#pragma once

#include "KorvexCommandKit/GlobalHotkey.h"

#include <memory>

class X11Connection;

/// Global key combinations on X11: a passive grab of the key on the root window, for the combination and its
/// Caps Lock and Num Lock variants (else the key is dead while either is on).
class X11HotkeyRegistrar : public HotkeyRegistrar
{
public:
    explicit X11HotkeyRegistrar(std::shared_ptr<X11Connection> connection);

    /// Answers at once; fails with HotkeyError when another client holds the grab.
    QCoro::Task<std::unique_ptr<GlobalHotkey>> registerHotkey(HotkeyDefinition hotkey,
                                                              std::function<void()> onPress) override;

    /// The X11 modifier mask of the combination: Control, Shift, Mod1 (Alt) for option, Mod4 (Super) for command.
    static quint16 modifierMask(HotkeyDefinition::Modifiers modifiers);
    /// The X11 keycode of the key: its Linux input code plus 8.
    static quint8 keycode(HotkeyDefinition::Key key);

private:
    std::shared_ptr<X11Connection> m_connection;
};
