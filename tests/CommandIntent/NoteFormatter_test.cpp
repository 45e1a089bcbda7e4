/*
 * Checks how a text becomes a note with a title, a body and tags, without asking a model. The
 * static steps are tested one by one: recognising a request, cutting a title, dropping the prefix,
 * reading a model's answer and writing the message for it. One test runs format itself with no
 * model set, where the note has to come from the text alone.
 */
#include "CommandIntent/NoteFormatter.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace {
class NoteRequest : public ::testing::TestWithParam<std::pair<const char *, bool>>
{
};

TEST_P(NoteRequest, IsRecognised)
{
    EXPECT_EQ(NoteFormatter::isNoteRequest(QString::fromUtf8(GetParam().first)), GetParam().second) << GetParam().first;
}

// "note" counts even inside "notebook", and extra spaces don't hide "write down". That phrase
// alone doesn't decide, though: the second row has it and is refused.
INSTANTIATE_TEST_SUITE_P(Texts, NoteRequest,
                         ::testing::Values(std::pair{"Note: Buy milk", true},
                                           std::pair{"I should write down this idea", false},
                                           std::pair{"Remember the milk", true}, std::pair{"capture this page", true},
                                           std::pair{"my notebook is full", true}, std::pair{"buy milk", false},
                                           std::pair{"please   write  down milk", true}));

struct TitleCase
{
    const char *name;
    QString text;
    QString title;
};

class FallbackTitle : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(FallbackTitle, IsCut)
{
    EXPECT_EQ(NoteFormatter::fallbackTitle(GetParam().text), GetParam().title);
}

// Twelve short words make 59 characters, too many, so whole words are kept: nine make 44, or 47
// with the dots, and a tenth would make 52. A single long word has no place to cut and gives the
// default title.
INSTANTIATE_TEST_SUITE_P(
    Texts, FallbackTitle,
    ::testing::Values(TitleCase{"Empty", QString(), "Quick Note"},
                      TitleCase{"FirstNonEmptyLine", "\n\n  Buy milk  \nand eggs", "Buy milk"},
                      TitleCase{"OneLongWord", QString(60, QLatin1Char('w')), "Quick Note"},
                      TitleCase{"ShortWords", QStringLiteral("abcd ").repeated(12).trimmed(),
                                QStringLiteral("abcd ").repeated(9).trimmed() + "..."},
                      TitleCase{"FiftyStaysWhole", QString(50, QLatin1Char('x')), QString(50, QLatin1Char('x'))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StripNotePrefix, DropsThePrefixOfTheOriginalText)
{
    EXPECT_EQ(NoteFormatter::stripNotePrefix("Note: Buy milk\t "), "Buy milk");
    EXPECT_EQ(NoteFormatter::stripNotePrefix("Capture the page"), "the page");
    // Without a prefix the text comes back untouched, blanks included; the first line shows them
    // trimmed once a prefix is dropped.
    EXPECT_EQ(NoteFormatter::stripNotePrefix("  buy milk "), "  buy milk ");
}

TEST(NoteAnswer, IsReadTolerantly)
{
    using Note = NoteFormatter::FormattedNote;
    // The object is found between the words around it.
    EXPECT_EQ(NoteFormatter::parseResponse(R"(Sure! {"title":"Milk","content":"- milk","tags":["shop"]} Done.)", "x"),
              (Note{"Milk", "- milk", {"shop"}}));
    // Two objects give no usable note, so title and content both come from the text, with its
    // prefix dropped.
    EXPECT_EQ(NoteFormatter::parseResponse(R"({"a":1} and {"b":2})", "note: buy milk"), (Note{"buy milk", "buy milk", {}}));
    // The content is used although the title is missing. The title then comes from the text with
    // its prefix still on, and one tag that is not a string empties the whole list.
    EXPECT_EQ(NoteFormatter::parseResponse(R"({"content":"c","tags":["a",1]})", "note: buy milk"),
              (Note{"note: buy milk", "c", {}}));
}

TEST(NoteFormatterWithoutModel, MakesTheNoteFromTheText)
{
    NoteFormatter formatter;
    EXPECT_FALSE(formatter.isAvailable());
    EXPECT_EQ(runTask(formatter.format("Note: Buy milk")), (NoteFormatter::FormattedNote{"Buy milk", "Buy milk", {}}));
}

TEST(NoteUserMessage, NamesScreenAndDay)
{
    // The day is written in the default locale, so it is fixed here to keep the names of weekday
    // and month the same on each machine. It stays set for the tests that run after this one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(NoteFormatter::userMessage("buy milk", QStringLiteral("A shop"), QDate(2026, 3, 2)),
              "Format this note:\n\"buy milk\"\n\nScreen context (if relevant): A shop\n\nToday is: Monday, March 2, 2026");
    EXPECT_EQ(NoteFormatter::userMessage("x", QString(), QDate(2026, 3, 2)),
              "Format this note:\n\"x\"\n\nToday is: Monday, March 2, 2026");
}
} // namespace
