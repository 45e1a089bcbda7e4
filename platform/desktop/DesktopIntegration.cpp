/*
 * Picks the hotkey registrar and the active-window source for a platform name, falling back to a
 * registrar that throws on registration.
 */
#include "platform/desktop/DesktopIntegration.h"

#include "platform/desktop/X11ActiveWindow.h"
#include "platform/desktop/X11Connection.h"
#include "platform/desktop/X11Hotkey.h"

namespace {
/// A desktop without a global-shortcut facility the application can use.
class UnavailableHotkeys : public HotkeyRegistrar
{
public:
    std::unique_ptr<GlobalHotkey> registerHotkey(const HotkeyDefinition &, std::function<void()>) override
    {
        throw HotkeyError(QStringLiteral("this desktop offers no global shortcuts to applications; bind "
                                         "\"folivo --toggle-command-bar\" in the desktop's keyboard settings"));
    }
};
} // namespace

DesktopIntegration DesktopIntegration::forPlatform(const QString &platformName)
{
    if (platformName == QLatin1String("xcb")) {
        // Both parts are given the same connection. When none can be opened, "xcb" also ends at
        // the refusing registrar below.
        if (std::shared_ptr<X11Connection> connection = X11Connection::open())
            return {std::make_shared<X11HotkeyRegistrar>(connection), std::make_shared<X11ActiveWindow>(connection)};
    }
    // Callers have to expect a null activeWindows here; hotkeys is set on either path.
    return {std::make_shared<UnavailableHotkeys>(), nullptr};
}
