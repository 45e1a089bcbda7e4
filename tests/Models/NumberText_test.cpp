#include "Models/NumberText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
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
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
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
    if (!std::isnan(row.value)) {
        EXPECT_EQ(readBack(text), row.value);
    }
}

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
    std::uniform_int_distribution<quint64> bits;
    for (int round = 0; round < 2000; ++round) {
        const quint64 pattern = bits(random);
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value))
            continue;
        const QString text = floatText(value);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(readBack(text), value);
        EXPECT_EQ(text.contains(u'e'), std::abs(value) >= 1e15);
        EXPECT_TRUE(text.contains(u'.') || text.contains(u'e'));
    }
}

} // namespace
