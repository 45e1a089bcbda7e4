/*
 * Writes a moment's time of day in a locale's own style through ICU. The public function passes a
 * fixed skeleton to a helper that turns it into a pattern, applies the optional time zone and
 * converts the result back to Qt text. Any ICU failure on the way to the formatter gives an empty
 * string.
 */
#include "app/sidebar/SidebarDates.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {
icu::Locale localeNamed(const QString &name)
{
    return name.isEmpty() ? icu::Locale::getDefault() : icu::Locale(name.toUtf8().constData());
}

icu::UnicodeString unicode(const QString &text)
{
    // Both sides hold UTF-16, so the units are taken as they are, with no conversion.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString qtText(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

/// The moment written with the locale's best pattern for the skeleton; empty when ICU cannot make one.
QString formatted(const QDateTime &moment, const char *skeleton, const QString &localeName, const QString &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeNamed(localeName);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    if (!zone.isEmpty())
        format.adoptTimeZone(icu::TimeZone::createTimeZone(unicode(zone)));
    icu::UnicodeString text;
    format.format(UDate(moment.toMSecsSinceEpoch()), text);
    return qtText(text);
}
} // namespace

namespace SidebarDates {
QString shortTime(const QDateTime &moment, const QString &locale, const QString &timeZone)
{
    // The "j" stands for the locale's preferred hour cycle: 19:17 has a day period in US English
    // and stays 19:17 in German.
    return formatted(moment, "jmm", locale, timeZone);
}
} // namespace SidebarDates
