#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

/// One named event between subsystems ("DocumentDidUpdateExternally", "OpenDocument", ...).
struct Notification
{
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

/// Delivers named notifications to observers on the thread that posts them. The application uses the
/// default centre; tests may make their own.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    static NotificationCenter &defaultCenter();

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    /// Calls handler for every notification named name until receiver is destroyed or the connection is
    /// disconnected.
    QMetaObject::Connection observe(const QString &name, const QObject *receiver,
                                    std::function<void(const Notification &)> handler);

Q_SIGNALS:
    void posted(const Notification &notification);
};
