#pragma once

#include <QDateTime>
#include <QString>

/// The time written relative to now in the user's locale, short and numeric, in its largest whole unit:
/// "3 days ago", "in 2 hr.", "5 min. ago".
QString relativeDateText(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
