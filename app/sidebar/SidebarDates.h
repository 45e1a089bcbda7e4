#pragma once

#include <QDateTime>
#include <QString>

/// The sidebar's time of day through ICU, as the user's locale writes it. The locale and the time zone default to
/// the process's (LANG, TZ); tests name them.
namespace SidebarDates {
/// The time of day without seconds: "7:17 PM" in English (US).
QString shortTime(const QDateTime &moment, const QString &locale = {}, const QString &timeZone = {});
} // namespace SidebarDates
