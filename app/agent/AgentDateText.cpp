/*
 * Writes a moment as text in the user's locale through ICU, where both public functions end in one
 * shared helper that falls back to Qt's short format when it is given no formatter.
 */
#include "app/agent/AgentDateText.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace {
icu::Locale userLocale()
{
    return icu::Locale(QLocale().name().toUtf8().constData());
}

QString format(icu::DateFormat *formatter, const QDateTime &moment)
{
    if (!formatter)
        return QLocale().toString(moment, QLocale::ShortFormat);
    icu::UnicodeString text;
    formatter->format(UDate(moment.toMSecsSinceEpoch()), text);
    // Both string types hold UTF-16 and length() counts code units, so the buffer is copied
    // without conversion.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
} // namespace

namespace AgentDateText {

QString standard(const QDateTime &moment)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = userLocale();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return format(nullptr, moment);
    // In this skeleton "j" asks for the locale's own hour form, so 19:17 becomes 7:17 PM in en_US.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMdjmm"), status);
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    // One test covers the pattern and the formatter, as both report through the same status.
    return format(U_SUCCESS(status) ? formatter.get() : nullptr, moment);
}

QString listing(const QDateTime &moment)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, userLocale()));
    return format(formatter.get(), moment);
}

} // namespace AgentDateText
