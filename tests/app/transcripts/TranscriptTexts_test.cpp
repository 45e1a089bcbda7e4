/*
 * Checks the pure text helpers behind transcripts: times, word counts, option toggling, the
 * instruction for the model and the block added to a document body. Each helper has a table of
 * cases, an empty fixture class that carries one case as its parameter, and a single test body
 * that calls the helper and compares the result. Nothing is shared between cases, so they can run
 * in any order, and a new edge case needs just one more row.
 */
#include "app/transcripts/TranscriptTexts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using Option = TranscriptProcessingOption;
using Options = QSet<TranscriptProcessingOption>;

// One row for both time formats: elapsedText and durationText take the same seconds but write them
// differently, so each suite has its own table of this type.
struct SecondsCase
{
    const char *name;
    double seconds;
    const char *text;
};

// Names each case after its row. GoogleTest accepts letters, digits and underscores here and needs
// the names to be unique within a suite.
std::string caseName(const ::testing::TestParamInfo<SecondsCase> &info)
{
    return info.param.name;
}

class ElapsedText : public ::testing::TestWithParam<SecondsCase>
{
};

// Fractions are cut, not rounded, and minutes never roll over into hours: 83.4 becomes 83, which
// is 1 minute and 23 seconds, "1:23". Negative input and NaN give "0:00".
TEST_P(ElapsedText, ShowsMinutesAndTwoDigitSeconds)
{
    EXPECT_EQ(elapsedText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, ElapsedText,
                         ::testing::Values(SecondsCase{"zero", 0, "0:00"}, SecondsCase{"just_under_a_minute", 59.9, "0:59"},
                                           SecondsCase{"fraction_cut_toward_zero", 83.4, "1:23"},
                                           SecondsCase{"an_hour_stays_minutes", 3600, "60:00"},
                                           SecondsCase{"not_a_number", std::nan(""), "0:00"},
                                           SecondsCase{"negative", -3, "0:00"}),
                         caseName);

class DurationText : public ::testing::TestWithParam<SecondsCase>
{
};

// Unlike the elapsed form, seconds are not padded and minutes appear from 60 on: 125 gives "2m
// 5s". NaN and infinity give "0s", while a huge finite value is held at the 64-bit maximum:
// 9223372036854775807 seconds is 153722867280912930 minutes and 7 seconds.
TEST_P(DurationText, ShowsSecondsOrMinutesAndSeconds)
{
    EXPECT_EQ(durationText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DurationText,
    ::testing::Values(SecondsCase{"seconds_cut_toward_zero", 45.9, "45s"}, SecondsCase{"under_a_minute", 59.9, "59s"},
                      SecondsCase{"one_minute", 60, "1m 0s"}, SecondsCase{"no_padding", 125, "2m 5s"},
                      SecondsCase{"no_hours", 3725, "62m 5s"}, SecondsCase{"an_hour", 3600, "60m 0s"},
                      SecondsCase{"not_a_number", std::nan(""), "0s"},
                      SecondsCase{"infinity", std::numeric_limits<double>::infinity(), "0s"},
                      SecondsCase{"beyond_64_bits", 1e300, "153722867280912930m 7s"}),
    caseName);

struct WordCase
{
    const char *name;
    const char *text;
    int words;
};

class WordCount : public ::testing::TestWithParam<WordCase>
{
};

// A line break or tab stays inside a word, so "a b c\nd e f" splits into a, b, "c\nd", e and f:
// five words, not six. Runs of spaces and spaces at the ends add no empty words.
TEST_P(WordCount, OnlySpacesSeparate)
{
    EXPECT_EQ(wordCount(QString::fromUtf8(GetParam().text)), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordCount,
                         ::testing::Values(WordCase{"empty", "", 0}, WordCase{"only_spaces", "   ", 0},
                                           WordCase{"two_spaces_count_once", "one  two", 2},
                                           WordCase{"leading_and_trailing_spaces", " one two ", 2},
                                           WordCase{"line_break_does_not_separate", "one\ntwo", 1},
                                           WordCase{"two_lines_of_three_words", "a b c\nd e f", 5},
                                           WordCase{"tab_does_not_separate", "one\ttwo", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ToggleCase
{
    const char *name;
    // A list, since the order of presses decides the outcome and the same option may be pressed
    // twice.
    QList<Option> presses;
    Options selection;
};

class ToggledOptions : public ::testing::TestWithParam<ToggleCase>
{
};

// Replays the presses from an empty selection, each result feeding the next call. Pressing a
// selected option removes it; sortItOut and the other two options push each other out, while
// summarize and turnIntoNotes may stand together.
TEST_P(ToggledOptions, SortItOutStandsAlone)
{
    Options selection;
    for (Option option : GetParam().presses)
        selection = toggledOptions(selection, option);
    EXPECT_EQ(selection, GetParam().selection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToggledOptions,
    ::testing::Values(
        ToggleCase{"summary_and_notes_combine", {Option::summarize, Option::turnIntoNotes},
                   {Option::summarize, Option::turnIntoNotes}},
        ToggleCase{"sort_it_out_drops_the_others",
                   {Option::summarize, Option::turnIntoNotes, Option::sortItOut},
                   {Option::sortItOut}},
        ToggleCase{"summary_drops_sort_it_out", {Option::sortItOut, Option::summarize}, {Option::summarize}},
        ToggleCase{"sort_it_out_twice_is_nothing", {Option::sortItOut, Option::sortItOut}, {}},
        ToggleCase{"summary_twice_is_nothing", {Option::summarize, Option::summarize}, {}},
        ToggleCase{"notes_off_keeps_summary", {Option::summarize, Option::turnIntoNotes, Option::turnIntoNotes},
                   {Option::summarize}}),
    [](const auto &info) { return std::string(info.param.name); });

struct InstructionCase
{
    const char *name;
    Options options;
    const char *instruction;
};

class ProcessingInstruction : public ::testing::TestWithParam<InstructionCase>
{
};

// A QSet has no order, so the summary must come first whichever option was added first; the row
// "both" names the notes first to show this. With sortItOut alone or no option the instruction is
// empty.
TEST_P(ProcessingInstruction, SummaryFirstJoinedWithAlso)
{
    EXPECT_EQ(processingInstruction(GetParam().options), QString::fromUtf8(GetParam().instruction));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessingInstruction,
    ::testing::Values(
        InstructionCase{"summary", {Option::summarize}, "Create a concise summary of the key points"},
        InstructionCase{"notes_use_the_longer_text",
                        {Option::turnIntoNotes},
                        "Convert into structured notes with bullet points and headings"},
        InstructionCase{"both",
                        {Option::turnIntoNotes, Option::summarize},
                        "Create a concise summary of the key points. Also Convert into structured notes with bullet "
                        "points and headings"},
        InstructionCase{"sort_it_out_has_none", {Option::sortItOut}, ""}, InstructionCase{"nothing", {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct BlockCase
{
    const char *name;
    const char *body;
    const char *text;
    const char *result;
};

class TranscriptBlock : public ::testing::TestWithParam<BlockCase>
{
};

// The separator is written only after a non-empty body. Neither part is trimmed: a body ending in
// two line breaks gets the separator's own two as well, which makes four before the dashes.
TEST_P(TranscriptBlock, AppendsUnderTheHeading)
{
    EXPECT_EQ(bodyWithTranscriptBlock(QString::fromUtf8(GetParam().body), QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptBlock,
    ::testing::Values(BlockCase{"after_a_body", "abc", "X", "abc\n\n---\n\n## Transcript\n\nX"},
                      BlockCase{"empty_body_has_no_separator", "", "X", "## Transcript\n\nX"},
                      BlockCase{"body_kept_exactly", "abc\n\n", " X \n", "abc\n\n\n\n---\n\n## Transcript\n\n X \n"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
