/*
 * Names a portal request before it is sent, so that its answer can be awaited in time.
 */
#include "desktop/PortalRequest.h"

#include <QUuid>

QString portalRequestToken()
{
    return QStringLiteral("folivo_") + QUuid::createUuid().toString(QUuid::Id128);
}

QString portalRequestPath(const QDBusConnection &bus, const QString &token)
{
    // The unique name ":1.42" becomes "1_42" here.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}
