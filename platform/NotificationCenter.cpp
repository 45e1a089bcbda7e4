/*
 * One signal carries every notification, and each observer's lambda compares the name, so a post
 * reaches all connections but runs only the matching handlers.
 */
#include "platform/NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never deleted, so it stays valid while other statics are destroyed at exit.
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Q_EMIT posted(Notification{name, object, userInfo});
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, const QObject *receiver,
                                                    std::function<void(const Notification &)> handler)
{
    // With receiver as context, the connection ends when it is destroyed.
    return connect(this, &NotificationCenter::posted, receiver,
                   [name, handler = std::move(handler)](const Notification &notification) {
                       if (notification.name == name)
                           handler(notification);
                   });
}
