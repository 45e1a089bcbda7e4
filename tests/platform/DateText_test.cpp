#include "platform/DateText.h"

#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

namespace {
/// Writes dates as a user in New York with English (United States) settings sees them.
class DateTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    // 2026-12-15 00:17 UTC is 7:17 PM on the 14th in New York.
    const QDateTime evening = QDateTime(QDate(2026, 12, 15), QTime(0, 17), QTimeZone::utc());
};

TEST_F(DateTexts, theStandardFormHasTheFullYearAndListingsTheShortOne)
{
    // ICU separates the time from its day period with a narrow no-break space.
    EXPECT_EQ(DateText::standard(evening).replace(QChar(0x202F), u' '), QStringLiteral("12/14/2026, 7:17 PM"));
    EXPECT_EQ(DateText::listing(evening).replace(QChar(0x202F), u' '), QStringLiteral("12/14/26, 7:17 PM"));
}
} // namespace
