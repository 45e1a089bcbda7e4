#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

/// The desktop portal's Screenshot as a test scripts it: each request is answered at once with the code the
/// test sets (0 taken, 1 refused by the user) and, when taken, the uri the test sets.
class FakeScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakeScreenshotPortal(QDBusConnection bus);

    uint answer = 0;
    QString uri;
    /// The options of the last request.
    QVariantMap options;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString &parentWindow, const QVariantMap &requestOptions);

private:
    QDBusConnection m_bus;
};
