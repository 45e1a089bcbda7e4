/*
 * Checks the rules behind the width and height fields without a widget. A submission reads the
 * typed text as a strict number, raises it to the minimum, lets the other side follow if the ratio
 * is locked, and returns the size to write together with the texts both fields should show. The
 * tables cover the number reading alone and then the whole submission, and the last test covers
 * the cut to whole numbers used for display.
 */
#include "Images/ImageSizeEntry.h"

#include "support/TestSupport.h"

#include <ostream>

using ImageSizeEntry::Field;

namespace {
struct NumberCase
{
    const char *name;
    QString text;
    std::optional<double> number;
    friend void PrintTo(const NumberCase &c, std::ostream *out) { *out << c.name; }
};

class SizeFieldNumberCases : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(SizeFieldNumberCases, readOnlyTextsThatAreWhollyANumber)
{
    // A refused text gives an empty optional, which keeps it apart from a number such as 0.
    EXPECT_EQ(ImageSizeEntry::strictNumber(GetParam().text), GetParam().number);
}

// The whole text must match: nothing is trimmed and no unit is skipped. A point is the decimal
// sign and only ASCII digits count, so "120,5" and Arabic-Indic digits are refused. "1e400" has
// the right form but exceeds the range of a double. Negative numbers pass here; it is the
// submission that turns them down.
INSTANTIATE_TEST_SUITE_P(
    , SizeFieldNumberCases,
    ::testing::Values(
        NumberCase{"wholeNumber", QStringLiteral("250"), 250.0}, NumberCase{"fraction", QStringLiteral("120.9"), 120.9},
        NumberCase{"leadingPoint", QStringLiteral(".5"), 0.5}, NumberCase{"trailingPoint", QStringLiteral("12."), 12.0},
        NumberCase{"exponent", QStringLiteral("2.5e2"), 250.0},
        NumberCase{"signedExponent", QStringLiteral("25E+1"), 250.0},
        NumberCase{"negative", QStringLiteral("-40"), -40.0}, NumberCase{"explicitPlus", QStringLiteral("+40"), 40.0},
        NumberCase{"empty", QString(), std::nullopt}, NumberCase{"leadingSpace", QStringLiteral(" 250"), std::nullopt},
        NumberCase{"trailingSpace", QStringLiteral("250 "), std::nullopt},
        NumberCase{"trailingLineFeed", QStringLiteral("250\n"), std::nullopt},
        NumberCase{"unit", QStringLiteral("250px"), std::nullopt},
        NumberCase{"letters", QStringLiteral("wide"), std::nullopt},
        NumberCase{"commaDecimal", QStringLiteral("120,5"), std::nullopt},
        NumberCase{"loneExponent", QStringLiteral("e5"), std::nullopt},
        NumberCase{"infinityIsNoNumber", QStringLiteral("1e400"), std::nullopt},
        NumberCase{"arabicIndicDigits", QStringLiteral("\u0662\u0665\u0660"), std::nullopt}),
    [](const ::testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.name); });

/// A block shown at 400 by 300 whose picture is 1000 by 500 (ratio 2).
ImageAttachmentModel block(QSizeF originalSize = QSizeF(1000, 500))
{
    ImageAttachmentModel model;
    model.size = QSizeF(400, 300);
    // The shown 400 by 300 does not have the picture's ratio, so a locked result shows which of
    // the two was used.
    model.originalSize = originalSize;
    return model;
}

struct SubmitCase
{
    const char *name;
    Field field;
    QString text;
    bool locked;
    QSizeF originalSize;
    // Empty when the submission must leave the model untouched.
    std::optional<QSizeF> written;
    // Both texts are checked in each case, as a refusal must bring back the model's values and a
    // locked side changes the other field.
    QString widthText;
    QString heightText;
    friend void PrintTo(const SubmitCase &c, std::ostream *out) { *out << c.name; }
};

class SizeFieldSubmitCases : public ::testing::TestWithParam<SubmitCase>
{
};

// The fields show "400" and "300" and the typed text replaces the submitted field's text before submitting.
TEST_P(SizeFieldSubmitCases, writeTheSizeAndRefillTheFields)
{
    const SubmitCase &c = GetParam();
    const QString widthText = c.field == Field::width ? c.text : QStringLiteral("400");
    const QString heightText = c.field == Field::height ? c.text : QStringLiteral("300");

    // The typed text goes in twice, as the submission and as the current content of its field, the
    // way a panel would hold it.
    const ImageSizeEntry::Outcome outcome =
        ImageSizeEntry::submit(c.field, c.text, block(c.originalSize), c.locked, widthText, heightText);

    EXPECT_EQ(outcome.size, c.written);
    EXPECT_EQ(outcome.widthText, c.widthText);
    EXPECT_EQ(outcome.heightText, c.heightText);
}

const QSizeF ratioTwo(1000, 500);
const auto nothing = std::nullopt;

// The minimum of 20 comes before the ratio: a locked height of 5 becomes 20 and the width 20 * 2 =
// 40, while the other order would end at 20 by 20. Submitting an unchanged width of 400 still
// writes, since the height moves from 300 to 200. A fraction is kept in the size and cut only in
// the text: 120.9 is written, "120" shown. A height of 9e18 is below 2^63 (about 9.22e18), but the
// width that follows, 1.8e19, is not, so neither side is written.
INSTANTIATE_TEST_SUITE_P(
    , SizeFieldSubmitCases,
    ::testing::Values(
        SubmitCase{"lockedWidthSetsTheHeightFromThePicture", Field::width, "250", true, ratioTwo, QSizeF(250, 125),
                   "250", "125"},
        SubmitCase{"lockedSameWidthStillFollowsThePictureRatio", Field::width, "400", true, ratioTwo, QSizeF(400, 200),
                   "400", "200"},
        SubmitCase{"lockedHeightSetsTheWidth", Field::height, "100", true, ratioTwo, QSizeF(200, 100), "200", "100"},
        SubmitCase{"aWidthUnderTheMinimumWritesTheMinimum", Field::width, "10", false, ratioTwo, QSizeF(20, 300), "20",
                   "300"},
        SubmitCase{"aLockedHeightUnderTheMinimumWritesTheMinimum", Field::height, "5", true, ratioTwo, QSizeF(40, 20),
                   "40", "20"},
        SubmitCase{"fractionsAreWrittenAndShownWhole", Field::width, "120.9", false, ratioTwo, QSizeF(120.9, 300),
                   "120", "300"},
        SubmitCase{"unlockedHeightLeavesTheWidth", Field::height, "80", false, ratioTwo, QSizeF(400, 80), "400", "80"},
        SubmitCase{"aPictureWithoutHeightLocksAtRatioOne", Field::width, "90", true, QSizeF(1000, 0), QSizeF(90, 90),
                   "90", "90"},
        SubmitCase{"lettersWriteNothingAndRefillTheField", Field::width, "abc", true, ratioTwo, nothing, "400", "300"},
        SubmitCase{"zeroWritesNothing", Field::width, "0", true, ratioTwo, nothing, "400", "300"},
        SubmitCase{"aNegativeHeightWritesNothing", Field::height, "-50", true, ratioTwo, nothing, "400", "300"},
        SubmitCase{"aLeadingSpaceIsNoNumber", Field::width, " 250", true, ratioTwo, nothing, "400", "300"},
        SubmitCase{"anEmptyFieldIsRefilled", Field::height, "", false, ratioTwo, nothing, "400", "300"},
        SubmitCase{"aSideTooLargeForAWholeNumberIsRefused", Field::width, "1e19", false, ratioTwo, nothing, "400",
                   "300"},
        SubmitCase{"aFollowingSideTooLargeIsRefusedToo", Field::height, "9e18", true, ratioTwo, nothing, "400", "300"}),
    [](const ::testing::TestParamInfo<SubmitCase> &info) { return std::string(info.param.name); });

TEST(ImageSizeEntry, wholeNumbersAreCutTowardZero)
{
    EXPECT_EQ(ImageSizeEntry::wholeNumberText(120.9), QStringLiteral("120"));
    // Cut, not floored or rounded: -2.7 gives -2 where flooring gives -3, and 120.9 gives 120
    // where rounding gives 121.
    EXPECT_EQ(ImageSizeEntry::wholeNumberText(-2.7), QStringLiteral("-2"));
    EXPECT_EQ(ImageSizeEntry::wholeNumberText(8), QStringLiteral("8"));
}
} // namespace
