#pragma once

#include <QDBusConnection>
#include <QString>

/// A fresh handle token for one request to the desktop portal.
QString portalRequestToken();
/// Where the portal answers a request made with the token: the caller's unique name without ":" and with "_"
/// for ".".
QString portalRequestPath(const QDBusConnection &bus, const QString &token);
