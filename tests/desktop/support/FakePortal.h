#pragma once

#include "desktop/PortalHotkey.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>

/// A session bus of the test's own: a dbus-daemon stopped with the object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    /// Empty when the daemon did not start.
    const QString &address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

/// The desktop portal's GlobalShortcuts as a test scripts it: sessions open, bindings are answered with the
/// code the test sets (0 granted, 1 declined), and the test fires Activated.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    explicit FakePortal(QDBusConnection bus);

    uint bindAnswer = 0;
    QString session;
    QList<PortalShortcut> boundShortcuts;

    /// Emits Activated for the shortcut in the session.
    void activate(const QString &shortcutId);

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options);
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts,
                                  const QString &parentWindow, const QVariantMap &options);

private:
    QString respond(const QVariantMap &options, uint code, const QVariantMap &results);

    QDBusConnection m_bus;
};
