/*
 * Pins down how VersionNumber reads a version text, chooses the running version and decides
 * whether an offered version is newer. Two tables of named cases feed the parameterised tests, and
 * v() builds the values for both. One plain test between them covers the fallbacks for the running
 * version.
 */
#include "app/settings/update/VersionNumber.h"

#include <gtest/gtest.h>

namespace {

// An expected value of nullopt means the text must be rejected. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores and must be unique in its
// table.
struct ParseCase
{
    const char *name;
    QString text;
    std::optional<VersionNumber> expected;
};

// gtest finds this through the argument's namespace, so it has to stay beside the type. Without it
// a failure would print the raw bytes of the case.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class VersionParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(VersionParse, ReadsTheText)
{
    EXPECT_EQ(VersionNumber::parse(GetParam().text), GetParam().expected);
}

// Leaving out the build means it is unknown, which is not the same as build 0.
VersionNumber v(qint64 major, qint64 minor, qint64 patch, std::optional<qint64> build = std::nullopt)
{
    return VersionNumber{major, minor, patch, build};
}

// The first two pieces must be whole numbers, while a third that is not one counts as 0, as in
// "2.1.beta". Trimming takes blanks, tabs and no-break spaces but no line breaks: in "2.1.3\n" the
// last piece is no number, so the patch is 0. One more than the largest 64-bit value is rejected
// instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParse,
    testing::Values(ParseCase{"nominal_two_pieces", "2.1", v(2, 1, 0)},
                    ParseCase{"nominal_three_pieces", "2.1.3", v(2, 1, 3)},
                    ParseCase{"blanks_trimmed", " 2.1.3 ", v(2, 1, 3)},
                    ParseCase{"tab_and_no_break_space_trimmed", QStringLiteral("\t2.1.3\u00a0"), v(2, 1, 3)},
                    ParseCase{"line_break_kept_so_patch_is_zero", "2.1.3\n", v(2, 1, 0)},
                    ParseCase{"line_break_before_is_invalid", "\n2.1", std::nullopt},
                    ParseCase{"word_patch_is_zero", "2.1.beta", v(2, 1, 0)},
                    ParseCase{"fourth_piece_ignored", "2.1.3.4", v(2, 1, 3)},
                    ParseCase{"plus_sign", "+2.1", v(2, 1, 0)},
                    ParseCase{"minus_sign", "-2.1", v(-2, 1, 0)},
                    ParseCase{"empty_third_piece_is_zero", "2.1.", v(2, 1, 0)},
                    ParseCase{"largest_64_bit", "9223372036854775807.0", v(9223372036854775807LL, 0, 0)},
                    ParseCase{"robustness_overflow", "9223372036854775808.0", std::nullopt},
                    ParseCase{"robustness_one_piece", "2", std::nullopt},
                    ParseCase{"robustness_letter_prefix", "V2.1", std::nullopt},
                    ParseCase{"robustness_empty_second", "2..1", std::nullopt},
                    ParseCase{"robustness_word_second", "2.x", std::nullopt},
                    ParseCase{"robustness_sign_only", "+.1", std::nullopt},
                    ParseCase{"robustness_inner_blank", "2. 1", std::nullopt},
                    ParseCase{"robustness_arabic_digits", QStringLiteral("\u0662.1"), std::nullopt},
                    ParseCase{"robustness_empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VersionCurrent, FallsBackToOneZeroZeroAndReadsTheBuildOnlyWhenNumeric)
{
    EXPECT_EQ(VersionNumber::current(QString(), QString()), v(1, 0, 0));
    // The two texts are read separately: "abc" falls back to 1.0.0, yet build 7 is kept. In the
    // next line a dotted build is no number and is left unknown.
    EXPECT_EQ(VersionNumber::current("abc", "7"), v(1, 0, 0, 7));
    EXPECT_EQ(VersionNumber::current("1.2.3", "1.2.3"), v(1, 2, 3));
    EXPECT_EQ(VersionNumber::current("1.2.3", "12"), v(1, 2, 3, 12));
}

struct NewerCase
{
    const char *name;
    VersionNumber offered;
    VersionNumber installed;
    bool newer;
};

void PrintTo(const NewerCase &c, std::ostream *os) { *os << c.name; }

class VersionNewer : public testing::TestWithParam<NewerCase>
{
};

TEST_P(VersionNewer, AppliesTheRule)
{
    EXPECT_EQ(GetParam().offered.isNewerThan(GetParam().installed), GetParam().newer);
}

// Major, minor and patch are compared as numbers in that order, so 1.10.0 beats 1.9.0 although
// text order would say otherwise. The build decides only when all three are equal and both builds
// are known; if either is unknown, the offer is not newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNewer,
    testing::Values(NewerCase{"major_wins", v(2, 0, 0), v(1, 9, 9), true},
                    NewerCase{"numbers_not_text", v(1, 10, 0), v(1, 9, 0), true},
                    NewerCase{"older_patch", v(1, 2, 3), v(1, 2, 4), false},
                    NewerCase{"older_major_higher_minor", v(1, 9, 0), v(2, 0, 0), false},
                    NewerCase{"equal_without_builds", v(1, 2, 3), v(1, 2, 3), false},
                    NewerCase{"greater_build", v(1, 2, 3, 12), v(1, 2, 3, 11), true},
                    NewerCase{"equal_build", v(1, 2, 3, 12), v(1, 2, 3, 12), false},
                    NewerCase{"smaller_build", v(1, 2, 3, 12), v(1, 2, 3, 13), false},
                    NewerCase{"installed_build_unknown", v(1, 2, 3, 12), v(1, 2, 3), false},
                    NewerCase{"offered_build_unknown", v(1, 2, 3), v(1, 2, 3, 11), false},
                    NewerCase{"build_ignored_when_parts_differ", v(1, 2, 4, 1), v(1, 2, 3, 99), true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
