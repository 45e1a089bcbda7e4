/*
 * Both forms take ICU's default locale and end in written(), which falls back to ISO 8601 text
 * when there is no formatter.
 */
#include "platform/DateText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace {
QString written(const icu::DateFormat *format, const QDateTime &time)
{
    if (!format)
        return time.toString(Qt::ISODate);
    icu::UnicodeString text;
    format->format(static_cast<UDate>(time.toMSecsSinceEpoch()), text);
    // ICU and Qt both hold UTF-16, so the units are copied as they are; the length is passed
    // because getBuffer() promises no terminator.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
} // namespace

namespace DateText {

QString standard(const QDateTime &time)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return written(nullptr, time);
    // The "j" takes the locale's own hour cycle: 19:17 reads "7:17 PM" in US English but "19:17"
    // in German.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMdjmm"), status);
    const icu::SimpleDateFormat format(pattern, locale, status);
    // ICU calls do nothing once status holds a failure, so this one check covers the pattern and
    // the formatter.
    return written(U_SUCCESS(status) ? &format : nullptr, time);
}

QString listing(const QDateTime &time)
{
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    return written(format.get(), time);
}

} // namespace DateText
