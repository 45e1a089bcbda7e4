/*
 * Answers a screenshot request with a scripted code and keeps its options for the test to inspect.
 * The Response signal is sent on the request's path before the slot returns that path, so a client
 * must subscribe before it calls.
 */
#include "tests/desktop/support/FakeScreenshotPortal.h"

#include <QDBusMessage>

FakeScreenshotPortal::FakeScreenshotPortal(QDBusConnection bus) : m_bus(std::move(bus))
{
    m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusObjectPath FakeScreenshotPortal::Screenshot(const QString &, const QVariantMap &requestOptions)
{
    options = requestOptions;
    // A caller ":1.7" with token "x" gets the path ending in "request/1_7/x".
    QString sender = message().service().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
                         + requestOptions.value(QStringLiteral("handle_token")).toString();
    QVariantMap results;
    if (answer == 0)
        results.insert(QStringLiteral("uri"), uri);
    QDBusMessage response =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << answer << results;
    m_bus.send(response);
    return QDBusObjectPath(path);
}
