/*
 * Starts a private dbus-daemon for a test and plays the desktop portal's global shortcuts on it.
 * The daemon prints its address, which clients use to connect; the portal object then claims the
 * portal's name and path on the connection it is given. A portal call returns only a request path,
 * and its outcome travels as a Response signal on that path, so both slots finish through one
 * helper. The session opened last is remembered and is the one later activations refer to.
 */
#include "tests/desktop/support/FakePortal.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>

PrivateBus::PrivateBus()
{
    m_process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_process.waitForStarted(5000))
        return;
    const QDeadlineTimer deadline(10000);
    // Waiting for a whole line keeps a partly printed address from being taken. When the deadline
    // passes first, readLine finds no complete line.
    while (!m_process.canReadLine() && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // A daemon that has not ended five seconds after the polite request is killed; the last
        // wait collects it before QProcess is destroyed.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

FakePortal::FakePortal(QDBusConnection bus) : m_bus(std::move(bus))
{
    // QtDBus can only pass a custom type to a slot once it is registered, so this comes before the
    // object is exported.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Exporting comes before claiming the name, so a client that sees the name appear finds the
    // object already there.
    m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QString FakePortal::respond(const QVariantMap &options, uint code, const QVariantMap &results)
{
    // Works only while a D-Bus call is being handled, since the caller's name is read from its
    // message. A caller ":1.42" with token "t" gets the path ending in "request/1_42/t", which the
    // client can work out beforehand and subscribe to.
    QString sender = message().service().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
                         + options.value(QStringLiteral("handle_token")).toString();
    // The answer goes out before the call's reply, as a quick portal's may.
    QDBusMessage response =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    m_bus.send(response);
    return path;
}

QDBusObjectPath FakePortal::CreateSession(const QVariantMap &options)
{
    session = QStringLiteral("/org/freedesktop/portal/desktop/session/test/")
              + options.value(QStringLiteral("session_handle_token")).toString();
    QVariantMap results;
    results.insert(QStringLiteral("session_handle"), session);
    return QDBusObjectPath(respond(options, 0, results));
}

QDBusObjectPath FakePortal::BindShortcuts(const QDBusObjectPath &, const QList<PortalShortcut> &shortcuts,
                                          const QString &, const QVariantMap &options)
{
    boundShortcuts = shortcuts;
    QVariantMap results;
    // A declined binding is answered with an empty map, yet boundShortcuts still records what was
    // asked for.
    if (bindAnswer == 0)
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
    return QDBusObjectPath(respond(options, bindAnswer, results));
}

void FakePortal::activate(const QString &shortcutId)
{
    QDBusMessage activated = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                        QStringLiteral("Activated"));
    // Needs an earlier CreateSession, because an empty string is no valid object path. The C++
    // types fix the signal's D-Bus signature, hence the explicit qulonglong.
    activated << QVariant::fromValue(QDBusObjectPath(session)) << shortcutId << qulonglong(0) << QVariantMap();
    m_bus.send(activated);
}
