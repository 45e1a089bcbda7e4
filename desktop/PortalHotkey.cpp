/*
 * Registers a global shortcut through the desktop portal's GlobalShortcuts interface on D-Bus.
 * Registration is a coroutine that opens a portal session, builds the object listening for
 * activations, binds one shortcut in that session, and hands the object out only if the portal
 * lists the shortcut as bound. Both portal calls go through one helper, which awaits the Response
 * signal and turns failures into HotkeyError. The session path from the first call is needed by
 * the bind, by the listener and by the closing call in the destructor.
 */
#include "desktop/PortalHotkey.h"

#include "desktop/PortalRequest.h"
#include "desktop/PortalSignals.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

/// Calls a GlobalShortcuts method whose answer comes as a Response on a request object; its results.
QCoro::Task<QVariantMap> request(QDBusConnection bus, QString method, QVariantList arguments, QString token)
{
    // Lives in the coroutine's frame, so it stays a valid receiver across both waits below. The
    // token must equal the handle_token inside the arguments, because the path listened on is
    // computed from it.
    PortalResponse response;
    // Listened for before the call: a fast portal answers before the call's own reply arrives.
    bus.connect(portalService, portalRequestPath(bus, token), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusPendingCall pending = bus.asyncCall(call);
    // This reply only tells whether the call was accepted; the results come with the Response
    // signal.
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw HotkeyError(QStringLiteral("the desktop portal refused ") + method + QStringLiteral(": ")
                          + reply.errorMessage());
    // The signal may already have come while the reply was awaited. Waiting for it again then
    // would never resume.
    if (!response.received)
        co_await qCoro(&response, &PortalResponse::arrived);
    if (response.code == 1)
        throw HotkeyError(QStringLiteral("the shortcut was declined in the desktop's dialog"));
    if (response.code != 0)
        throw HotkeyError(QStringLiteral("the desktop portal ended ") + method);
    co_return response.results;
}

// Accepts the handle as an object path or as a plain string. A missing entry gives an empty
// string, which registerHotkey rejects.
QString sessionHandle(const QVariantMap &results)
{
    const QVariant value = results.value(QStringLiteral("session_handle"));
    return value.canConvert<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
}

QList<PortalShortcut> boundShortcuts(const QVariantMap &results)
{
    QList<PortalShortcut> shortcuts;
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    // Qt delivers the array of structures undecoded, so it is read with the operator>> below.
    // Without the entry the list stays empty.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    return shortcuts;
}

QVariantList sessionArguments(const QString &token)
{
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // A second, separate token: handle_token names the request, this one the session.
    options.insert(QStringLiteral("session_handle_token"), portalRequestToken());
    return {options};
}

QVariantList bindArguments(const QString &session, const QString &trigger, const QString &token)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QStringLiteral("Show or hide the Folivo command bar"));
    properties.insert(QStringLiteral("preferred_trigger"), trigger);
    const QList<PortalShortcut> wanted{PortalShortcut{PortalHotkeyRegistrar::shortcutId, properties}};
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // The order and D-Bus types must match the portal method's signature, so the path is wrapped
    // as an object path instead of going out as a string.
    return {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(wanted), QString(), options};
}

bool bindsOurs(const QVariantMap &results)
{
    const QList<PortalShortcut> shortcuts = boundShortcuts(results);
    return std::any_of(shortcuts.begin(), shortcuts.end(),
                       [](const PortalShortcut &shortcut) { return shortcut.id == PortalHotkeyRegistrar::shortcutId; });
}

/// The bound shortcut; its session closes with it.
class PortalHotkey : public GlobalHotkey
{
public:
    PortalHotkey(QDBusConnection bus, QString session, std::function<void()> onPress)
        : m_bus(std::move(bus))
        , m_session(session)
        , m_activation(session, PortalHotkeyRegistrar::shortcutId, std::move(onPress))
    {
        // The bus keeps the address of m_activation, so this object must stay where it was built;
        // it is held by unique_ptr.
        m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), &m_activation,
                      SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }

    ~PortalHotkey() override
    {
        // Sent without waiting for an answer, so destroying the hotkey does not stall its thread.
        m_bus.call(QDBusMessage::createMethodCall(portalService, m_session,
                                                  QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")),
                   QDBus::NoBlock);
    }

private:
    QDBusConnection m_bus;
    QString m_session;
    PortalActivation m_activation;
};
} // namespace

// Writes the identifier, then the properties; operator>> must read them in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalHotkeyRegistrar::PortalHotkeyRegistrar(QDBusConnection bus) : m_bus(std::move(bus))
{
    // Both types must be registered before a bind call can carry the list inside a QVariant.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QCoro::Task<std::unique_ptr<GlobalHotkey>> PortalHotkeyRegistrar::registerHotkey(HotkeyDefinition hotkey,
                                                                                 std::function<void()> onPress)
{
    const QDBusConnection bus = m_bus;
    const QString createToken = portalRequestToken();
    const QVariantMap created =
        co_await request(bus, QStringLiteral("CreateSession"), sessionArguments(createToken), createToken);
    const QString session = sessionHandle(created);
    if (session.isEmpty())
        throw HotkeyError(QStringLiteral("the desktop portal opened no session"));

    const QString bindToken = portalRequestToken();
    // Made before the bind, so it already listens when the shortcut becomes active. If anything
    // below throws, its destructor closes the session.
    auto bound = std::make_unique<PortalHotkey>(bus, session, std::move(onPress));
    const QVariantMap results = co_await request(
        bus, QStringLiteral("BindShortcuts"), bindArguments(session, preferredTrigger(hotkey), bindToken), bindToken);
    // A response of code 0 can still leave our shortcut out, so the returned list decides.
    if (!bindsOurs(results))
        throw HotkeyError(QStringLiteral("the desktop bound no shortcut"));
    co_return bound;
}

// Joins the modifiers in a fixed order, then the key: control, shift and Space give
// "CTRL+SHIFT+space". Without modifiers the key stands alone.
QString PortalHotkeyRegistrar::preferredTrigger(const HotkeyDefinition &hotkey)
{
    using Mod = HotkeyDefinition::Modifiers;
    QStringList parts;
    if (hotkey.modifiers.contains(Mod::control))
        parts.append(QStringLiteral("CTRL"));
    if (hotkey.modifiers.contains(Mod::option))
        parts.append(QStringLiteral("ALT"));
    if (hotkey.modifiers.contains(Mod::shift))
        parts.append(QStringLiteral("SHIFT"));
    if (hotkey.modifiers.contains(Mod::command))
        parts.append(QStringLiteral("LOGO"));
    const QString key = HotkeyDefinition::rawValue(hotkey.key);
    parts.append(key == QLatin1String("Space") ? QStringLiteral("space") : key);
    return parts.join(u'+');
}
