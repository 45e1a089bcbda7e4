/*
 * Tests the conversions between numbers and text: floatText writes a double, while decimalNumber
 * and integerNumber read one or give nothing. Tables fix the notation, the limits and the refused
 * spellings, and random rounds compare the results with the C library's strtod_l under the "C"
 * locale. That locale keeps the reference independent of the process's settings, such as a decimal
 * comma.
 */
#include "Models/NumberText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

namespace {

struct NumberRow
{
    const char *name;
    double value;
    const char *text;
};

void PrintTo(const NumberRow &row, std::ostream *out)
{
    *out << row.name;
}

/// Reads the text back the way a locale-independent reader does.
double readBack(const QString &text)
{
    // Created on the first call and kept for the rest of the run, so the many random rounds do not
    // each allocate a locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // No end pointer is passed, so trailing characters would go unnoticed here; the table's exact
    // text comparison is what rules them out.
    return strtod_l(text.toLatin1().constData(), nullptr, cLocale);
}

class FloatText : public ::testing::TestWithParam<NumberRow>
{
};

TEST_P(FloatText, WritesTheShortestPlainDigitsAndReadsBack)
{
    const NumberRow &row = GetParam();
    const QString text = floatText(row.value);
    EXPECT_EQ(text, QString::fromLatin1(row.text));
    // NaN is unequal to itself, so only its text is checked. Infinities do go through, as strtod
    // reads "inf". Negative zero passes as well because 0.0 == -0.0, although its text has lost
    // the sign.
    if (!std::isnan(row.value)) {
        EXPECT_EQ(readBack(text), row.value);
    }
}

// Notation changes at a magnitude of 1e15: 999999999999999.9 is still plain, 1e15 becomes "1e+15".
// Small values get no exponent, so 1e-7 is written out as "0.0000001", and a plain whole number
// keeps ".0".
INSTANTIATE_TEST_SUITE_P(
    NumberText, FloatText,
    ::testing::Values(NumberRow{"fraction", 0.1, "0.1"}, NumberRow{"negativeFraction", -2.5, "-2.5"},
                      NumberRow{"roundTripDigits", 0.1 + 0.2, "0.30000000000000004"},
                      NumberRow{"wholeNumberKeepsOneDecimal", 100000, "100000.0"},
                      NumberRow{"negativeWholeNumber", -612, "-612.0"}, NumberRow{"tinyIsPlain", 1e-7, "0.0000001"},
                      NumberRow{"largestWholeNumberBelowTheBound", 123456789012345.0, "123456789012345.0"},
                      NumberRow{"fractionJustBelowTheBound", 999999999999999.9, "999999999999999.9"},
                      NumberRow{"boundUsesExponent", 1e15, "1e+15"},
                      NumberRow{"negativeBoundUsesExponent", -1e15, "-1e+15"},
                      NumberRow{"aboveTheBound", 1e16, "1e+16"},
                      NumberRow{"exponentKeepsShortestDigits", 1234567890123456.0, "1.234567890123456e+15"},
                      NumberRow{"zero", 0.0, "0.0"}, NumberRow{"negativeZeroIsZero", -0.0, "0.0"},
                      NumberRow{"infinity", std::numeric_limits<double>::infinity(), "inf"},
                      NumberRow{"negativeInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
                      NumberRow{"notANumber", std::nan(""), "nan"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NumberText, RandomValuesReadBackExactlyWithoutExponentBelowTheBound)
{
    std::mt19937_64 random(4242);
    // Drawing all 64 bits, rather than a value from a range, spreads the doubles over the whole
    // span of exponents, including very small ones.
    std::uniform_int_distribution<quint64> bits;
    for (int round = 0; round < 2000; ++round) {
        const quint64 pattern = bits(random);
        double value;
        // Copying the bytes is the well-defined way to view the integer's bits as a double.
        std::memcpy(&value, &pattern, sizeof value);
        // Patterns for infinity and NaN also come up; their texts have neither a point nor an
        // exponent, so the checks below would not hold for them.
        if (!std::isfinite(value))
            continue;
        const QString text = floatText(value);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(readBack(text), value);
        // The equality tests both directions: an exponent from 1e15 on, and none below, however
        // many zeros a tiny value then needs.
        EXPECT_EQ(text.contains(u'e'), std::abs(value) >= 1e15);
        EXPECT_TRUE(text.contains(u'.') || text.contains(u'e'));
    }
}

} // namespace

namespace {

struct DecimalRow
{
    const char *name;
    QString text;
    std::optional<double> value; // none: not a decimal number
};

void PrintTo(const DecimalRow &row, std::ostream *out)
{
    *out << row.name;
}

class DecimalNumber : public ::testing::TestWithParam<DecimalRow>
{
};

TEST_P(DecimalNumber, ReadsTheNearestDoubleOrNothing)
{
    const DecimalRow &row = GetParam();
    const std::optional<double> value = decimalNumber(row.text);
    // Must stop here on a mismatch, since both optionals are dereferenced afterwards.
    ASSERT_EQ(value.has_value(), row.value.has_value());
    if (value) {
        EXPECT_EQ(*value, *row.value);
        // Equality alone cannot tell -0.0 from 0.0, and "-0" has to keep its sign.
        EXPECT_EQ(std::signbit(*value), std::signbit(*row.value));
    }
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one below. The
// smallest subnormal is about 4.9e-324: 3e-324 is more than half of it and rounds up, 1e-400 is
// far less and gives zero. Overflow is a valid reading and gives an infinity, yet the words "inf"
// and "nan" are refused, so floatText's output for those values cannot be read back here.
// Surrounding blanks and digits outside ASCII are refused too.
INSTANTIATE_TEST_SUITE_P(
    NumberText, DecimalNumber,
    ::testing::Values(
        DecimalRow{"whole", QStringLiteral("12"), 12.0}, DecimalRow{"plusSign", QStringLiteral("+1.5"), 1.5},
        DecimalRow{"minusZero", QStringLiteral("-0"), -0.0}, DecimalRow{"leadingPoint", QStringLiteral("-.5"), -0.5},
        DecimalRow{"trailingPoint", QStringLiteral("5."), 5.0},
        DecimalRow{"leadingZeros", QStringLiteral("007.50"), 7.5},
        DecimalRow{"exponent", QStringLiteral("1e3"), 1000.0},
        DecimalRow{"capitalExponentWithSign", QStringLiteral("2.5E+2"), 250.0},
        DecimalRow{"negativeExponent", QStringLiteral("25e-3"), 0.025},
        DecimalRow{"roundsToNearest", QStringLiteral("0.1000000000000000055511151231257827"), 0.1},
        DecimalRow{"halfwayRoundsToEven", QStringLiteral("9007199254740993"), 9007199254740992.0},
        DecimalRow{"largestFinite", QStringLiteral("1.7976931348623157e308"), std::numeric_limits<double>::max()},
        DecimalRow{"overflowIsInfinity", QStringLiteral("1e999"), infinity},
        DecimalRow{"negativeOverflow", QStringLiteral("-1.8e308"), -infinity},
        DecimalRow{"underflowIsZero", QStringLiteral("1e-400"), 0.0},
        DecimalRow{"smallestSubnormal", QStringLiteral("5e-324"), std::numeric_limits<double>::denorm_min()},
        DecimalRow{"roundsUpToSubnormal", QStringLiteral("3e-324"), std::numeric_limits<double>::denorm_min()},
        DecimalRow{"hugeExponentDigits", QStringLiteral("1e0000000000000000000005"), 100000.0},
        DecimalRow{"empty", QString(), std::nullopt}, DecimalRow{"blankBefore", QStringLiteral(" 1"), std::nullopt},
        DecimalRow{"blankAfter", QStringLiteral("1\u00a0"), std::nullopt},
        DecimalRow{"pointAlone", QStringLiteral("."), std::nullopt},
        DecimalRow{"signAlone", QStringLiteral("-"), std::nullopt},
        DecimalRow{"twoSigns", QStringLiteral("+-1"), std::nullopt},
        DecimalRow{"exponentWithoutDigits", QStringLiteral("1e+"), std::nullopt},
        DecimalRow{"exponentWithoutMantissa", QStringLiteral("e5"), std::nullopt},
        DecimalRow{"twoPoints", QStringLiteral("1.2.3"), std::nullopt},
        DecimalRow{"hexadecimal", QStringLiteral("0x10"), std::nullopt},
        DecimalRow{"infinityWord", QStringLiteral("inf"), std::nullopt},
        DecimalRow{"notANumberWord", QStringLiteral("nan"), std::nullopt},
        DecimalRow{"groupSeparator", QStringLiteral("1,000"), std::nullopt},
        DecimalRow{"arabicIndicDigit", QStringLiteral("\u0663"), std::nullopt},
        DecimalRow{"fullwidthDigit", QStringLiteral("\uff11"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NumberText, RandomDecimalTextsReadAsTheCLibraryReadsThem)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::mt19937 random(9091);
    // Captures the generator by reference, so each call moves the one shared sequence on.
    const auto digits = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'0' + char16_t(random() % 10));
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        // Short and very long digit runs, exponents up to the subnormal and overflow ranges.
        const int longest = round % 5 == 0 ? 400 : 20;
        QString text = round % 3 == 0 ? QString(QChar(random() % 2 ? u'-' : u'+')) : QString();
        // Lengths run from 0 to 19, or to 399 in every fifth round, so the whole part can be
        // empty.
        const QString whole = digits(int(random() % longest));
        const QString fraction = random() % 2 ? u'.' + digits(int(random() % longest)) : QString();
        // A number needs at least one digit. With no whole part and a fraction that is empty or
        // just ".", a "1" is put in front, giving "1" or "1.".
        text += whole.isEmpty() && fraction.size() < 2 ? QStringLiteral("1") + fraction : whole + fraction;
        if (random() % 2)
            text += QStringLiteral("e%1").arg(int(random() % 1400) - 700);
        SCOPED_TRACE(text.toStdString());
        const std::optional<double> value = decimalNumber(text);
        // Each generated text is a valid number by construction, so getting nothing is an error
        // whatever the digits are.
        ASSERT_TRUE(value.has_value());
        // The sign of a zero from underflow is left out: it is whatever these texts have always read as.
        EXPECT_EQ(*value, strtod_l(text.toLatin1().constData(), nullptr, cLocale));
    }
}

struct IntegerRow
{
    const char *name;
    QString text;
    std::optional<qint64> value; // none: not an integer
};

void PrintTo(const IntegerRow &row, std::ostream *out)
{
    *out << row.name;
}

class IntegerNumber : public ::testing::TestWithParam<IntegerRow>
{
};

TEST_P(IntegerNumber, ReadsSignedDecimalDigitsInRange)
{
    // Comparing the optionals covers both outcomes at once: two empty ones are equal, and an empty
    // one never equals a value.
    EXPECT_EQ(integerNumber(GetParam().text), GetParam().value);
}

// Out of range gives nothing instead of the nearest limit, unlike decimalNumber, which turns
// overflow into an infinity. The smallest value needs its own row because its digits without the
// sign, 9223372036854775808, are one more than the largest qint64.
INSTANTIATE_TEST_SUITE_P(
    NumberText, IntegerNumber,
    ::testing::Values(
        IntegerRow{"zero", QStringLiteral("0"), 0}, IntegerRow{"plusSign", QStringLiteral("+7"), 7},
        IntegerRow{"minusSign", QStringLiteral("-4"), -4}, IntegerRow{"leadingZeros", QStringLiteral("007"), 7},
        IntegerRow{"largest", QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        IntegerRow{"smallest", QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        IntegerRow{"aboveTheRange", QStringLiteral("9223372036854775808"), std::nullopt},
        IntegerRow{"belowTheRange", QStringLiteral("-9223372036854775809"), std::nullopt},
        IntegerRow{"empty", QString(), std::nullopt}, IntegerRow{"signAlone", QStringLiteral("+"), std::nullopt},
        IntegerRow{"twoSigns", QStringLiteral("+-1"), std::nullopt},
        IntegerRow{"fraction", QStringLiteral("1.5"), std::nullopt},
        IntegerRow{"blank", QStringLiteral(" 1"), std::nullopt},
        IntegerRow{"word", QStringLiteral("two"), std::nullopt},
        IntegerRow{"arabicIndicDigit", QStringLiteral("\u0663"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
