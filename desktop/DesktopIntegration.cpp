#include "desktop/DesktopIntegration.h"

#include "desktop/PortalHotkey.h"
#include "desktop/PortalScreenshot.h"
#include "desktop/X11ActiveWindow.h"
#include "desktop/X11Connection.h"
#include "desktop/X11Hotkey.h"
#include "desktop/X11WindowCapture.h"

namespace {
/// A desktop without a global-shortcut facility the application can use.
class UnavailableHotkeys : public HotkeyRegistrar
{
public:
    QCoro::Task<std::unique_ptr<GlobalHotkey>> registerHotkey(HotkeyDefinition, std::function<void()>) override
    {
        throw HotkeyError(QStringLiteral("this desktop offers no global shortcuts to applications; bind "
                                         "\"folivo --toggle-command-bar\" in the desktop's keyboard settings"));
        co_return std::unique_ptr<GlobalHotkey>();
    }
};
} // namespace

DesktopIntegration DesktopIntegration::forPlatform(const QString &platformName)
{
    if (platformName == QLatin1String("xcb")) {
        if (std::shared_ptr<X11Connection> connection = X11Connection::open())
            return {std::make_shared<X11HotkeyRegistrar>(connection), std::make_shared<X11ActiveWindow>(connection),
                    std::make_shared<X11WindowCapture>(connection)};
    }
    // Wayland: the desktop portal, where it offers global shortcuts (KDE Plasma's does; GNOME 43's does not, and
    // the registration then fails with the portal's reason).
    if (platformName.startsWith(QLatin1String("wayland")) && QDBusConnection::sessionBus().isConnected())
        return {std::make_shared<PortalHotkeyRegistrar>(QDBusConnection::sessionBus()), nullptr,
                std::make_shared<PortalScreenshot>(QDBusConnection::sessionBus())};
    return {std::make_shared<UnavailableHotkeys>(), nullptr, nullptr};
}
