#pragma once

#include <QDateTime>
#include <QString>

/// Dates and times as the user's locale writes them, through ICU. The locale and the time zone default to the
/// process's (LANG, TZ); tests name them.
namespace DateText {
/// The numeric date with the full year and the short time: "12/14/2026, 7:17 PM" in English (US).
QString numericDateTime(const QDateTime &moment, const QString &locale = {}, const QString &timeZone = {});
/// The time of day without seconds: "7:17 PM" in English (US).
QString shortTime(const QDateTime &moment, const QString &locale = {}, const QString &timeZone = {});
} // namespace DateText
