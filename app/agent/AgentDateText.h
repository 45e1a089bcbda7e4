#pragma once

#include <QDateTime>
#include <QString>

/// Dates as the agents write them for the model, in the user's locale and time zone through ICU (Qt's short format
/// writes a two-digit year where the platform's default form writes four).
namespace AgentDateText {
/// The default form: numeric date with the full year, time without seconds ("12/14/2026, 7:17 PM" in en_US).
QString standard(const QDateTime &moment);
/// Short date and short time ("12/14/26, 7:17 PM" in en_US), as document listings show them.
QString listing(const QDateTime &moment);
} // namespace AgentDateText
