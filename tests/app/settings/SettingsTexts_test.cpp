/*
 * Checks the settings' text helpers by plain calls, without a window: typed page dimensions to
 * numbers and back to field text, names and addresses to initials and display names, and chosen
 * transcript actions to a summary line. Most checks are tables: a struct pairs input with the
 * expected result, a parameterised test makes the comparison, and caseName names the cases. An
 * absent value and an empty string are separate inputs in the name tables.
 */
#include "app/settings/AccountTexts.h"
#include "app/settings/PageDimensions.h"
#include "app/settings/TranscriptCardTexts.h"
#include "app/transcripts/TranscriptPreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
using Text = std::optional<QString>;

struct DimensionCase
{
    const char *name;
    QString typed;
    std::optional<double> stored;
};

class DimensionTest : public ::testing::TestWithParam<DimensionCase>
{
};

struct SsoInitialsCase
{
    const char *name;
    // std::nullopt is a name that was not given, QString() one given as empty; here both fall back
    // to the email.
    Text fullName;
    Text email;
    QString initials;
};

class SsoInitialsTest : public ::testing::TestWithParam<SsoInitialsCase>
{
};

struct UserTextsCase
{
    const char *name;
    // Unlike the enterprise case, absent and empty differ here: two absent names display as
    // "User", two empty ones as a single space.
    Text firstName;
    Text lastName;
    Text email;
    QString initials;
    QString displayName;
};

class UserTextsTest : public ::testing::TestWithParam<UserTextsCase>
{
};

struct SummaryCase
{
    const char *name;
    QSet<TranscriptAction> chosen;
    QString summary;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase>
{
};

// Shared by the four tables. GoogleTest wants names that are unique within a suite and made of
// letters, digits and underscores, so new cases must keep to that.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}
} // namespace

TEST_P(DimensionTest, OnlyAWholeDecimalNumberFromOneToFiftyIsADimension)
{
    EXPECT_EQ(PageDimensions::dimension(GetParam().typed), GetParam().stored);
}

// Both limits belong to the range: 1 and 50 pass, 0.5 and 50.1 do not. An exponent is accepted, so
// "1e1" is 10, but blanks are not trimmed and a comma is no decimal point. "inf" and "nan" need
// their rows because Qt's number parsing accepts these words, and NaN compares false with both
// limits, so a check written as "below 1 or above 50" would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Dimensions, DimensionTest,
    ::testing::Values(DimensionCase{"nominal_largest", QStringLiteral("50"), 50.0},
                      DimensionCase{"nominal_smallest", QStringLiteral("1"), 1.0},
                      DimensionCase{"nominal_fraction", QStringLiteral("8.5"), 8.5},
                      DimensionCase{"nominal_exponent", QStringLiteral("1e1"), 10.0},
                      DimensionCase{"robustness_justOverLargest", QStringLiteral("50.1"), std::nullopt},
                      DimensionCase{"robustness_underSmallest", QStringLiteral("0.5"), std::nullopt},
                      DimensionCase{"robustness_zero", QStringLiteral("0"), std::nullopt},
                      DimensionCase{"robustness_negative", QStringLiteral("-8"), std::nullopt},
                      DimensionCase{"robustness_word", QStringLiteral("wide"), std::nullopt},
                      DimensionCase{"robustness_comma", QStringLiteral("8,5"), std::nullopt},
                      DimensionCase{"robustness_leadingBlank", QStringLiteral(" 8.5"), std::nullopt},
                      DimensionCase{"robustness_trailingBlank", QStringLiteral("8.5 "), std::nullopt},
                      DimensionCase{"robustness_empty", QString(), std::nullopt},
                      DimensionCase{"robustness_infinity", QStringLiteral("inf"), std::nullopt},
                      DimensionCase{"robustness_notANumber", QStringLiteral("nan"), std::nullopt}),
    caseName<DimensionCase>);

TEST(PageDimensions, TheFieldsShowOneDigitAfterThePoint)
{
    EXPECT_EQ(PageDimensions::fieldText(12), QStringLiteral("12.0"));
    EXPECT_EQ(PageDimensions::fieldText(PageDimensions::defaultWidth), QStringLiteral("8.5"));
    EXPECT_EQ(PageDimensions::fieldText(PageDimensions::defaultHeight), QStringLiteral("11.0"));
    EXPECT_EQ(PageDimensions::fieldText(8.26), QStringLiteral("8.3"));
    // As C's "%.1f": the exact binary value decides a tie, as it does for any printf.
    EXPECT_EQ(PageDimensions::fieldText(8.25), QStringLiteral("8.2"));
    // 8.75 and the 8.25 above are exact in binary, so both are true ties and go to the even digit:
    // 8.8 and 8.2. The double nearest to 8.35 lies just below it, so it rounds down to 8.3.
    EXPECT_EQ(PageDimensions::fieldText(8.75), QStringLiteral("8.8"));
    EXPECT_EQ(PageDimensions::fieldText(8.35), QStringLiteral("8.3"));
}

TEST(PageDimensions, ASizeIsValidOnlyWhenBothSidesAre)
{
    EXPECT_TRUE(PageDimensions::isValid(u"8.5", u"11"));
    EXPECT_FALSE(PageDimensions::isValid(u"8.5", u"0"));
    EXPECT_FALSE(PageDimensions::isValid(u"x", u"11"));
}

TEST_P(SsoInitialsTest, InitialsOfAnEnterpriseSignIn)
{
    EXPECT_EQ(AccountTexts::ssoInitials(GetParam().fullName, GetParam().email), GetParam().initials);
}

// Two or more words give the first character of the first two; a single word gives its first two
// characters. Extra spaces do not make words, yet " grace" is cut from the untrimmed text and
// gives a blank and G. A character here is what a reader sees as one: the e with its combining
// accent, or an emoji that takes two UTF-16 units. Upper-casing must not follow the system
// language, as Turkish would turn i into a dotted capital.
INSTANTIATE_TEST_SUITE_P(
    Initials, SsoInitialsTest,
    ::testing::Values(
        SsoInitialsCase{"nominal_twoWords", QStringLiteral("ada lovelace"), std::nullopt, QStringLiteral("AL")},
        SsoInitialsCase{"nominal_oneWord", QStringLiteral("grace"), std::nullopt, QStringLiteral("GR")},
        SsoInitialsCase{"nominal_threeWordsTakeTheFirstTwo", QStringLiteral("ada b lovelace"), std::nullopt,
                        QStringLiteral("AB")},
        SsoInitialsCase{"robustness_extraSpaces", QStringLiteral("  ada   lovelace "), std::nullopt,
                        QStringLiteral("AL")},
        SsoInitialsCase{"robustness_oneWordWithBlanksKeepsTheBlanks", QStringLiteral(" grace"), std::nullopt,
                        QStringLiteral(" G")},
        SsoInitialsCase{"nominal_emptyNameTakesTheEmail", QString(), QStringLiteral("xy@corp.example"),
                        QStringLiteral("XY")},
        SsoInitialsCase{"nominal_noNameTakesTheEmail", std::nullopt, QStringLiteral("xy@corp.example"),
                        QStringLiteral("XY")},
        SsoInitialsCase{"nominal_nothing", std::nullopt, std::nullopt, QStringLiteral("U")},
        SsoInitialsCase{"robustness_oneCharacterName", QStringLiteral("q"), std::nullopt, QStringLiteral("Q")},
        SsoInitialsCase{"robustness_combiningMarksStayWithTheirLetter", QStringLiteral("e\u0301mile zola"),
                        std::nullopt, QStringLiteral("E\u0301Z")},
        SsoInitialsCase{"robustness_emojiCountsAsOneCharacter", QStringLiteral("\U0001F600\U0001F601x"),
                        std::nullopt, QStringLiteral("\U0001F600\U0001F601")},
        SsoInitialsCase{"robustness_upperCaseIsNotTurkish", QStringLiteral("iris ilk"), std::nullopt,
                        QStringLiteral("II")}),
    caseName<SsoInitialsCase>);

TEST_P(UserTextsTest, InitialsAndNameOfAnAccount)
{
    const UserTextsCase &c = GetParam();
    EXPECT_EQ(AccountTexts::userInitials(c.firstName, c.lastName, c.email), c.initials);
    EXPECT_EQ(AccountTexts::userDisplayName(c.firstName, c.lastName), c.displayName);
}

// With an empty first name the initials come from the email (gh@ gives GH), while the display name
// still joins both parts and so begins with a space. With a first name alone, its first two
// characters are used: grace gives GR.
INSTANTIATE_TEST_SUITE_P(
    Accounts, UserTextsTest,
    ::testing::Values(
        UserTextsCase{"nominal_bothNames", QStringLiteral("ada"), QStringLiteral("lovelace"), QStringLiteral("a@x"),
                      QStringLiteral("AL"), QStringLiteral("ada lovelace")},
        UserTextsCase{"nominal_firstNameOnly", QStringLiteral("grace"), std::nullopt, QStringLiteral("g@x"),
                      QStringLiteral("GR"), QStringLiteral("grace")},
        UserTextsCase{"nominal_nothing", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("U"),
                      QStringLiteral("User")},
        UserTextsCase{"robustness_emptyFirstNameStillCounts", QString(), QStringLiteral("hopper"),
                      QStringLiteral("gh@navy.example"), QStringLiteral("GH"), QStringLiteral(" hopper")},
        UserTextsCase{"robustness_twoEmptyNamesAreOneSpace", QString(), QString(), std::nullopt,
                      QStringLiteral("U"), QStringLiteral(" ")}),
    caseName<UserTextsCase>);

TEST(AccountTexts, AFullNameSplitsAtItsFirstSpace)
{
    EXPECT_EQ(AccountTexts::firstNameOf(QStringLiteral("Ada King Lovelace")), QStringLiteral("Ada"));
    // Only the first space splits, so the rest keeps its own; without a space there is no last
    // name, which is not the same as an empty one.
    EXPECT_EQ(AccountTexts::lastNameOf(QStringLiteral("Ada King Lovelace")), QStringLiteral("King Lovelace"));
    EXPECT_EQ(AccountTexts::firstNameOf(QStringLiteral("Grace")), QStringLiteral("Grace"));
    EXPECT_FALSE(AccountTexts::lastNameOf(QStringLiteral("Grace")).has_value());
}

TEST_P(SummaryTest, TheSummaryListsTheChosenActionsInEnumerationOrder)
{
    EXPECT_EQ(TranscriptCardTexts::summary(GetParam().chosen), GetParam().summary);
}

// The default rows also fix which actions each context starts with. The fourth set is written with
// Prioritize first, yet Summary Email leads, since a QSet has no order of its own to pass on. An
// empty set yields a sentence instead of an empty string.
INSTANTIATE_TEST_SUITE_P(
    Summaries, SummaryTest,
    ::testing::Values(
        SummaryCase{"nominal_meetingDefaults", TranscriptPreferences::defaultActions(TranscriptContextType::meeting),
                    QStringLiteral("Take Notes, Action Items")},
        SummaryCase{"nominal_lectureDefaults", TranscriptPreferences::defaultActions(TranscriptContextType::lecture),
                    QStringLiteral("Study Guide, Key Points")},
        SummaryCase{"nominal_brainstormDefaults",
                    TranscriptPreferences::defaultActions(TranscriptContextType::brainstorm),
                    QStringLiteral("Organize Ideas, Action Plan")},
        SummaryCase{"nominal_insertedLastListedFirst",
                    {TranscriptAction::prioritizeIdeas, TranscriptAction::sendSummaryEmail},
                    QStringLiteral("Summary Email, Prioritize")},
        SummaryCase{"nominal_none", {}, QStringLiteral("No actions configured")}),
    caseName<SummaryCase>);
