#pragma once

#include "KorvexCommandKit/GlobalHotkey.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QVariantMap>

/// One shortcut as the desktop portal's GlobalShortcuts interface passes it: an id and its properties
/// ("description", "preferred_trigger"; the portal adds "trigger_description").
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

Q_DECLARE_METATYPE(PortalShortcut)

/// Global shortcuts on Wayland through the desktop portal (org.freedesktop.portal.GlobalShortcuts): a session,
/// the shortcut "toggle-command-bar" bound in it with its preferred trigger, presses as Activated signals. The
/// desktop may ask the user first; a refusal, or a portal without the interface, fails the registration.
class PortalHotkeyRegistrar : public HotkeyRegistrar
{
public:
    explicit PortalHotkeyRegistrar(QDBusConnection bus);

    QCoro::Task<std::unique_ptr<GlobalHotkey>> registerHotkey(HotkeyDefinition hotkey,
                                                              std::function<void()> onPress) override;

    /// The trigger in the portal's form: "CTRL+space", "CTRL+SHIFT+a", "LOGO+Return".
    static QString preferredTrigger(const HotkeyDefinition &hotkey);
    /// The shortcut's id in the session.
    static inline const QString shortcutId = QStringLiteral("toggle-command-bar");

private:
    QDBusConnection m_bus;
};
