#pragma once

#include "KorvexCommandKit/HotkeyDefinition.h"
#include "platform/Error.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

/// A system-wide key combination, registered while the object lives.
class GlobalHotkey
{
public:
    virtual ~GlobalHotkey() = default;
};

/// Why a global key combination could not be registered.
class HotkeyError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

/// Registers global key combinations with the desktop.
class HotkeyRegistrar
{
public:
    virtual ~HotkeyRegistrar() = default;
    /// onPress runs on the main thread at each press. Fails with HotkeyError when the desktop refuses; some
    /// desktops answer only after asking the user.
    virtual QCoro::Task<std::unique_ptr<GlobalHotkey>> registerHotkey(HotkeyDefinition hotkey,
                                                                      std::function<void()> onPress) = 0;
};
