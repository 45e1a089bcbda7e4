/*
 * Tables of inputs and expected results for the helpers that name an exported PDF and read a
 * custom page size. The three name suites share one case type and differ in the function they
 * call: one suggests a name from a document's, one makes sure of the .pdf ending, and one replaces
 * characters unfit for a file name. The page size suite takes width and height as typed text and
 * expects either a size in points or a refusal.
 */
#include "app/import-export/PdfExportNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char *name;
    QString input;
    QString output;
};

class SuggestedFilename : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SuggestedFilename, DropsMarkdownAndTextExtensions)
{
    EXPECT_EQ(PdfExportNames::suggestedFilename(GetParam().input), GetParam().output);
}

// Extensions are removed wherever they stand, not just at the end: "x.mdy.txtz" loses ".md" and
// ".txt" and becomes "xyz". A name left empty becomes "Untitled", but one made of spaces is not
// empty and stays.
INSTANTIATE_TEST_SUITE_P(Cases, SuggestedFilename,
                         ::testing::Values(NameCase{"markdown", "Notes.md", "Notes"}, NameCase{"both", "a.md.txt", "a"},
                                           NameCase{"inTheMiddle", "x.mdy.txtz", "xyz"},
                                           NameCase{"onlyExtension", ".md", "Untitled"},
                                           NameCase{"empty", "", "Untitled"}, NameCase{"spacesStay", "  ", "  "}),
                         [](const auto &info) { return std::string(info.param.name); });

class ExportFilename : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ExportFilename, EndsInPdf)
{
    EXPECT_EQ(PdfExportNames::exportFilename(GetParam().input), GetParam().output);
}

// The ending is compared with case, so "Report.PDF" gets a second one.
INSTANTIATE_TEST_SUITE_P(Cases, ExportFilename,
                         ::testing::Values(NameCase{"appended", "Report", "Report.pdf"},
                                           NameCase{"kept", "Report.pdf", "Report.pdf"},
                                           NameCase{"caseMatters", "Report.PDF", "Report.PDF.pdf"}),
                         [](const auto &info) { return std::string(info.param.name); });

class SafeFilename : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SafeFilename, ReplacesSlashesAndControlCharacters)
{
    EXPECT_EQ(PdfExportNames::safeFilename(GetParam().input), GetParam().output);
}

// Every replaced character becomes one underscore, so "../../x.pdf" keeps its dots but loses its
// folders. The nul is added as a QChar because a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(Cases, SafeFilename,
                         ::testing::Values(NameCase{"slash", "a/b.pdf", "a_b.pdf"},
                                           NameCase{"parentFolder", "../../x.pdf", ".._.._x.pdf"},
                                           NameCase{"nul", QString("a") + QChar(0) + "b", "a_b"},
                                           NameCase{"newlineAndTab", "a\nb\tc\x7f", "a_b_c_"},
                                           NameCase{"unicodeKept", "Über Café.pdf", "Über Café.pdf"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SizeCase
{
    const char *name;
    QString width;
    QString height;
    // Empty where the text must be refused.
    std::optional<QSizeF> points;
};

class CustomPageSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(CustomPageSize, ReadsWholeTextInInchesFromOneToFifty)
{
    const auto size = PdfExportNames::customPageSize(GetParam().width, GetParam().height);
    // Asserted so that the expected size can be read below whenever a size came back.
    ASSERT_EQ(size.has_value(), GetParam().points.has_value());
    if (size) {
        EXPECT_EQ(size->kind(), PDFPageSize::Kind::custom);
        EXPECT_EQ(size->size(), *GetParam().points);
    }
}

// Points are inches times 72: 8.5 by 11.0 gives 612 by 792, and both bounds, 1 and 50, are
// accepted. The text must be a plain number with a decimal point, so blanks around it, a comma, a
// plus sign and "nan" are refused, and one bad side is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomPageSize,
    ::testing::Values(SizeCase{"defaultsAreLetter", "8.5", "11.0", QSizeF(612, 792)},
                      SizeCase{"lowerBound", "1", "1", QSizeF(72, 72)},
                      SizeCase{"upperBound", "50", "50", QSizeF(3600, 3600)},
                      SizeCase{"belowOne", "0.5", "11", std::nullopt}, SizeCase{"aboveFifty", "51", "11", std::nullopt},
                      SizeCase{"commaDecimal", "8,5", "11", std::nullopt},
                      SizeCase{"leadingSpace", " 8", "11", std::nullopt},
                      SizeCase{"trailingSpace", "8 ", "11", std::nullopt}, SizeCase{"empty", "", "11", std::nullopt},
                      SizeCase{"badHeight", "8", "x", std::nullopt}, SizeCase{"notANumber", "nan", "11", std::nullopt},
                      SizeCase{"plusSign", "+8", "11", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
