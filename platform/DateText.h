#pragma once

#include <QDateTime>
#include <QString>

/// Points in time written as the user's locale writes them (ICU, in the local time zone).
namespace DateText {
/// The standard form, numeric date with the full year and the time without seconds: "12/14/2026, 7:17 PM".
QString standard(const QDateTime &time);
/// The short form of listings, short date and short time: "12/14/26, 7:17 PM".
QString listing(const QDateTime &time);
} // namespace DateText
