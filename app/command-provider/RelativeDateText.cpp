/*
 * Turns the signed distance between two moments into a localized phrase through ICU, picking the
 * unit by size first, and falls back to Qt's short date format when ICU reports a failure.
 */
#include "app/command-provider/RelativeDateText.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {
struct Step
{
    qint64 seconds;
    URelativeDateTimeUnit unit;
};

/// The largest unit the distance fills at least once, with the whole count of it.
std::pair<double, URelativeDateTimeUnit> largestUnit(qint64 seconds)
{
    // Ordered from largest to smallest because the first step that fits wins; 200000 seconds stop
    // at the day step and give 200000 / 86400 = 2 days, the fraction cut off.
    static const Step steps[] = {{365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                 {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE}};
    const qint64 distance = std::llabs(seconds);
    for (const Step &step : steps) {
        if (distance >= step.seconds)
            return {double(seconds / step.seconds), step.unit};
    }
    return {double(seconds), UDAT_REL_UNIT_SECOND};
}
} // namespace

QString relativeDateText(const QDateTime &time, const QDateTime &now)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return QLocale().toString(time, QLocale::ShortFormat);
    // The distance is negative for a past time, and its sign passes through the division, so ICU
    // chooses between past and future wording.
    const auto [offset, unit] = largestUnit(now.secsTo(time));
    icu::UnicodeString text;
    formatter.formatNumeric(offset, unit, text, status);
    if (U_FAILURE(status))
        return QLocale().toString(time, QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
