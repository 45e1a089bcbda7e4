/*
 * Reads a publish date in two steps: a pattern fixes the accepted form, then Qt checks that the
 * date exists. "2024-02-30" fits the day pattern but yields none.
 */
#include "app/import-export/LinkDates.h"

#include <QRegularExpression>

std::optional<PublishDate> LinkDates::parseDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression dateTime(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    static const QRegularExpression dayOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (dateTime.match(*text).hasMatch()) {
        const QDateTime moment = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (moment.isValid())
            return PublishDate{moment, false};
        return std::nullopt;
    }
    if (dayOnly.match(*text).hasMatch()) {
        const QDate day = QDate::fromString(*text, Qt::ISODate);
        // The flag marks a day without a time; midnight UTC only fills the QDateTime.
        if (day.isValid())
            return PublishDate{QDateTime(day, QTime(0, 0), Qt::UTC), true};
    }
    return std::nullopt;
}
