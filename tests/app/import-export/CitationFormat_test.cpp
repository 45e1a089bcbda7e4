/*
 * Compares citations in six styles, four forms of an author's name and parsed publish dates with
 * exact expected values. Three sample sources are crossed with the six styles: a full web page, a
 * video known by its channel, and a source with little more than a title and an address. Citation
 * tests share a fixture that pins the process's time zone and default locale, because printed days
 * and month names depend on them.
 */
#include "app/import-export/CitationFormat.h"
#include "app/import-export/LinkDates.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Shared by the sample sources and the expected strings. The MLA expectations spell the address
// out without its scheme, so they must be edited by hand if this changes.
const QString url = QStringLiteral("https://ocean.example/rising-seas");

// The time is read in the zone in force at the call, so this must run after SetUp. Noon keeps the
// value far from midnight, where a small shift would change the printed day.
QDateTime localMoment(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

SourceMetadata page()
{
    return {QStringLiteral("Rising Seas"),
            QStringLiteral("Mary Ann Smith"),
            LinkDates::parseDate(QStringLiteral("2024-03-05")),
            QStringLiteral("Ocean Daily"),
            url,
            localMoment(2024, 4, 9),
            std::nullopt};
}

// Has a channel but no author or site. Every expected string except the APA one then names YouTube
// as the container; APA and Harvard put the channel in the author's place, and MLA credits it as
// uploader.
SourceMetadata video()
{
    return {QStringLiteral("Deep Currents"),
            std::nullopt,
            LinkDates::parseDate(QStringLiteral("2024-02-01")),
            std::nullopt,
            url,
            localMoment(2024, 4, 9),
            QStringLiteral("Sea Lab")};
}

// Makes each style show how it closes a gap: APA and Harvard write "Unknown" and "n.d.", while the
// other four drop the author and the publish date.
SourceMetadata bare()
{
    return {QStringLiteral("Rising Seas"), std::nullopt, std::nullopt, std::nullopt, url,
            localMoment(2024, 4, 9),       std::nullopt};
}

/// Runs each case in a locale and a time zone west of UTC, where a calendar day read as midnight UTC would
/// print a day early.
class CitationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_zone = qEnvironmentVariable("TZ");
        qputenv("TZ", "America/Los_Angeles");
        // The C library keeps the zone it has already loaded, so it must reread TZ before local
        // times follow the new value.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        qputenv("TZ", m_zone.toUtf8());
        tzset();
    }

private:
    QString m_zone;
};

struct CitationCase
{
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *name;
    // A function and not a ready value: GoogleTest builds the table before any SetUp runs, so a
    // source stored here would get its local access moment in the wrong zone.
    SourceMetadata (*source)();
    CitationFormat style;
    // %1 stands for the address and is filled in by the test. The MLA strings have no %1, and
    // arg() returns them unchanged apart from a warning.
    QString expected;
};

class CitationStyles : public CitationTest, public ::testing::WithParamInterface<CitationCase>
{
};

TEST_P(CitationStyles, FormatTheSourceInTheStyle)
{
    EXPECT_EQ(CitationFormats::format(GetParam().style, GetParam().source()), GetParam().expected.arg(url));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CitationStyles,
    ::testing::Values(
        CitationCase{"pageAPA", page, CitationFormat::apa,
                     QStringLiteral("Smith, M. A. (2024, March 5). *Rising Seas*. Ocean Daily. %1")},
        CitationCase{"pageHarvard", page, CitationFormat::harvard,
                     QStringLiteral("Smith, M. A. (2024) 'Rising Seas', *Ocean Daily*. Available at: %1 (Accessed: 9 "
                                    "April 2024).")},
        CitationCase{"pageMLA", page, CitationFormat::mla,
                     QStringLiteral("Smith, Mary Ann. \"Rising Seas.\" *Ocean Daily*, 5 Mar. 2024, "
                                    "ocean.example/rising-seas.")},
        CitationCase{"pageChicago", page, CitationFormat::chicago,
                     QStringLiteral("Smith, Mary Ann. \"Rising Seas.\" Ocean Daily. March 5, 2024. %1.")},
        CitationCase{"pageIEEE", page, CitationFormat::ieee,
                     QStringLiteral("[1] M. A. Smith, \"Rising Seas,\" *Ocean Daily*, Mar. 5, 2024. [Online]. "
                                    "Available: %1")},
        CitationCase{"pageVancouver", page, CitationFormat::vancouver,
                     QStringLiteral("Smith MA. Rising Seas [Internet]. Ocean Daily; 2024 Mar 5 [cited 2024 Apr 9]. "
                                    "Available from: %1")},
        CitationCase{"videoAPA", video, CitationFormat::apa,
                     QStringLiteral("Sea Lab. (2024, February 1). *Deep Currents*. %1")},
        CitationCase{"videoHarvard", video, CitationFormat::harvard,
                     QStringLiteral("Sea Lab (2024) 'Deep Currents', *YouTube*. Available at: %1 (Accessed: 9 April "
                                    "2024).")},
        CitationCase{"videoMLA", video, CitationFormat::mla,
                     QStringLiteral("\"Deep Currents.\" *YouTube*, uploaded by Sea Lab, 1 Feb. 2024, "
                                    "ocean.example/rising-seas.")},
        CitationCase{"videoChicago", video, CitationFormat::chicago,
                     QStringLiteral("\"Deep Currents.\" YouTube. February 1, 2024. %1.")},
        CitationCase{"videoIEEE", video, CitationFormat::ieee,
                     QStringLiteral("[1] \"Deep Currents,\" *YouTube*, Feb. 1, 2024. [Online]. Available: %1")},
        CitationCase{"videoVancouver", video, CitationFormat::vancouver,
                     QStringLiteral("Deep Currents [Internet]. YouTube; 2024 Feb 1 [cited 2024 Apr 9]. Available "
                                    "from: %1")},
        CitationCase{"bareAPA", bare, CitationFormat::apa, QStringLiteral("Unknown. (n.d.). *Rising Seas*. %1")},
        CitationCase{"bareHarvard", bare, CitationFormat::harvard,
                     QStringLiteral("Unknown (n.d.) 'Rising Seas', [Online]. Available at: %1 (Accessed: 9 April "
                                    "2024).")},
        CitationCase{"bareMLA", bare, CitationFormat::mla,
                     QStringLiteral("\"Rising Seas.\" ocean.example/rising-seas.")},
        CitationCase{"bareChicago", bare, CitationFormat::chicago, QStringLiteral("\"Rising Seas.\" %1.")},
        CitationCase{"bareIEEE", bare, CitationFormat::ieee,
                     QStringLiteral("[1] \"Rising Seas,\" [Online]. Available: %1")},
        CitationCase{"bareVancouver", bare, CitationFormat::vancouver,
                     QStringLiteral("Rising Seas [Internet]. [cited 2024 Apr 9]. Available from: %1")}),
    [](const auto &info) { return std::string(info.param.name); });

// One name with its four expected forms. The inverted and Vancouver forms include the closing full
// stop; the other two end in a stop only when an initial comes last.
struct AuthorCase
{
    const char *name;
    QString author;
    QString apa;
    QString inverted;
    QString ieee;
    QString vancouver;
};

class AuthorNames : public ::testing::TestWithParam<AuthorCase>
{
};

TEST_P(AuthorNames, TakeTheirFourForms)
{
    const AuthorCase &c = GetParam();
    EXPECT_EQ(CitationFormats::apaAuthorName(c.author), c.apa);
    EXPECT_EQ(CitationFormats::invertedAuthorName(c.author), c.inverted);
    EXPECT_EQ(CitationFormats::ieeeAuthorName(c.author), c.ieee);
    EXPECT_EQ(CitationFormats::vancouverAuthorName(c.author), c.vancouver);
}

// The last part is the surname and keeps its case; the initials are upper-cased. "mary  smith"
// splits at each space into "mary", "" and "smith", so the empty part still yields a lone stop in
// "smith, M. ." but adds nothing to the Vancouver initials.
INSTANTIATE_TEST_SUITE_P(
    Names, AuthorNames,
    ::testing::Values(AuthorCase{"threeParts", QStringLiteral("Mary Ann Smith"), QStringLiteral("Smith, M. A."),
                                 QStringLiteral("Smith, Mary Ann."), QStringLiteral("M. A. Smith"),
                                 QStringLiteral("Smith MA.")},
                      AuthorCase{"onePart", QStringLiteral("Plato"), QStringLiteral("Plato"), QStringLiteral("Plato."),
                                 QStringLiteral("Plato"), QStringLiteral("Plato.")},
                      AuthorCase{"twoSpacesGiveAnEmptyPart", QStringLiteral("mary  smith"),
                                 QStringLiteral("smith, M. ."), QStringLiteral("smith, mary ."),
                                 QStringLiteral("M. . smith"), QStringLiteral("smith M.")},
                      AuthorCase{"initialIsOneCharacter", QStringLiteral("\u00E9mile Zola"),
                                 QStringLiteral("Zola, \u00C9."), QStringLiteral("Zola, \u00E9mile."),
                                 QStringLiteral("\u00C9. Zola"), QStringLiteral("Zola \u00C9.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CitationTest, MonthNamesFollowTheLocaleAndThePatternsStay)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CitationFormats::formatAPA(page()),
              QStringLiteral("Smith, M. A. (2024, M\u00E4rz 5). *Rising Seas*. Ocean Daily. ") + url);
    // April is spelled alike in German and English, so this line pins the English wording and the
    // day-month-year order, not the month's translation.
    EXPECT_TRUE(CitationFormats::formatHarvard(page()).endsWith(QStringLiteral("(Accessed: 9 April 2024).")));
}

TEST_F(CitationTest, AMomentIsPrintedOnItsLocalDayAndACalendarDayAsWritten)
{
    // 03:00 UTC on 5 March is still 4 March in Los Angeles; the calendar day "2024-03-05" is 5 March everywhere.
    SourceMetadata source = page();
    // Los Angeles is eight hours behind UTC on this date, which makes the local time 19:00 on 4
    // March.
    source.publishDate = LinkDates::parseDate(QStringLiteral("2024-03-05T03:00:00Z"));
    EXPECT_TRUE(CitationFormats::formatChicago(source).contains(QStringLiteral("March 4, 2024.")));
    // A day without a time is stored as midnight UTC and flagged as day-only. Converted to local
    // time like the moment above, it would print as March 4.
    source.publishDate = LinkDates::parseDate(QStringLiteral("2024-03-05"));
    EXPECT_TRUE(CitationFormats::formatChicago(source).contains(QStringLiteral("March 5, 2024.")));
}

// The author now fills the first position, so APA prints the container that it leaves out when the
// channel stands there, and the channel's name disappears.
TEST_F(CitationTest, AuthorWithAChannelAndNoSiteHasTheVideoContainer)
{
    SourceMetadata source = video();
    source.author = QStringLiteral("Ada Lovelace");
    EXPECT_EQ(CitationFormats::formatAPA(source),
              QStringLiteral("Lovelace, A. (2024, February 1). *Deep Currents*. YouTube. ") + url);
}

TEST_F(CitationTest, NothingIsTrimmedOrMerged)
{
    SourceMetadata source = bare();
    source.title = QStringLiteral("Done.");
    source.url = QStringLiteral("https://a.example/?next=http://b.example");
    EXPECT_EQ(CitationFormats::formatAPA(source), QStringLiteral("Unknown. (n.d.). *Done.*. ") + source.url);
    EXPECT_EQ(CitationFormats::formatMLA(source), QStringLiteral("\"Done..\" a.example/?next=b.example."));
}

struct DateCase
{
    const char *name;
    QString text;
    std::optional<PublishDate> date;
};

class LinkDateParsing : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(LinkDateParsing, ReadsTheThreeIsoForms)
{
    EXPECT_EQ(LinkDates::parseDate(GetParam().text), GetParam().date);
}

// Accepted are a date with time and zone, with or without fractional seconds, and a bare date. An
// offset is converted: 10:20:30+01:00 equals 09:20:30 UTC. A missing zone, missing seconds or 30
// February gives no date instead of a guess.
INSTANTIATE_TEST_SUITE_P(
    Forms, LinkDateParsing,
    ::testing::Values(DateCase{"fractionalSeconds", QStringLiteral("2024-03-05T10:20:30.123Z"),
                               PublishDate{QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 123), Qt::UTC), false}},
                      DateCase{"seconds", QStringLiteral("2024-03-05T10:20:30Z"),
                               PublishDate{QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC), false}},
                      DateCase{"offset", QStringLiteral("2024-03-05T10:20:30+01:00"),
                               PublishDate{QDateTime(QDate(2024, 3, 5), QTime(9, 20, 30), Qt::UTC), false}},
                      DateCase{"dayOnly", QStringLiteral("2024-03-05"),
                               PublishDate{QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC), true}},
                      DateCase{"words", QStringLiteral("March 5, 2024"), std::nullopt},
                      DateCase{"noSeconds", QStringLiteral("2024-03-05T10:20Z"), std::nullopt},
                      DateCase{"noZone", QStringLiteral("2024-03-05T10:20:30"), std::nullopt},
                      DateCase{"impossibleDay", QStringLiteral("2024-02-30"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Kept out of the table because DateCase::text is a plain QString and cannot express an absent
// text.
TEST(LinkDateParsing, AnAbsentTextIsNoDate)
{
    EXPECT_EQ(LinkDates::parseDate(std::nullopt), std::nullopt);
}

} // namespace
