/*
 * Checks two steps of reading text from files: turning bytes of unknown encoding into a string,
 * and cutting a long text into sections. Decoding tries one encoding after another and applies the
 * first that fits to the whole text. Cutting works with sections of at most 30000 characters and
 * prefers a blank line among a section's last 500.
 */
#include "app/import-export/FileExtractionService.h"
#include "app/import-export/TextDecoding.h"

#include <gtest/gtest.h>

namespace {
struct DecodeCase
{
    const char *name;
    QByteArray bytes;
    QString text;
};

class TextDecodingTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(TextDecodingTest, TriesUtf8ThenWindows1252ThenLatin1)
{
    EXPECT_EQ(TextDecoding::decode(GetParam().bytes), GetParam().text);
}

// A byte such as 0x93 cannot start a UTF-8 character, so that text is read as Windows-1252, where
// it is a quotation mark. In "truncatedUtf8" the third byte of a character is missing; the two
// bytes left are not dropped but read as Windows-1252 too.
INSTANTIATE_TEST_SUITE_P(
    Decoders, TextDecodingTest,
    ::testing::Values(DecodeCase{"utf8", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D",
                                 QStringLiteral("caf\u00E9 \u201Cq\u201D")},
                      DecodeCase{"windows1252Quotes", "\x93quoted\x94 \x80 caf\xE9",
                                 QStringLiteral("\u201Cquoted\u201D \u20AC caf\u00E9")},
                      DecodeCase{"windows1252Controls", "\x85\x99\x9F", QStringLiteral("\u2026\u2122\u0178")},
                      // 0x81 has no Windows-1252 character, so the whole text falls back to ISO Latin 1.
                      DecodeCase{"latin1", "\x93x\x81", QStringLiteral("\u0093x\u0081")},
                      DecodeCase{"truncatedUtf8", "ab\xE2\x80", QStringLiteral("ab\u00E2\u20AC")},
                      DecodeCase{"empty", "", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Sections of a long text.

TEST(SplitIntoChunks, EndsAChunkAtTheFirstBlankLineOfItsLastCharactersAndSkipsTheLineBreaks)
{
    // Both blank lines lie in the searched range from 29500 to 30000, at 29600 and about 200
    // later, and the first one wins. The whole run of breaks after it is dropped, including the CR
    // LF and the paragraph separator.
    const QString text = QString(29600, u'a') + QStringLiteral("\n\n\r\n\u2029") + QString(200, u'b')
                         + QStringLiteral("\n\n") + QString(1000, u'c');
    const QStringList chunks = FileExtractionService::splitIntoChunks(text);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0], QString(29600, u'a'));
    EXPECT_EQ(chunks[1], QString(200, u'b') + QStringLiteral("\n\n") + QString(1000, u'c'));
}

TEST(SplitIntoChunks, CutsAtTheFullLengthWhenNoBlankLineIsNearTheEnd)
{
    // The blank line lies 501 characters before the cut, outside the searched window.
    const QString text = QString(29497, u'a') + QStringLiteral("\n\n") + QString(501 + 40000, u'b');
    const QStringList chunks = FileExtractionService::splitIntoChunks(text);
    ASSERT_EQ(chunks.size(), 3);
    // The first 30000 characters are 29497 + 2 + 501, so the passed-over blank line stays inside
    // the section. Of the 40501 b's 40000 remain, giving sections of 30000 and 10000.
    EXPECT_EQ(chunks[0], text.first(30000));
    EXPECT_EQ(chunks[1], QString(30000, u'b'));
    EXPECT_EQ(chunks[2], QString(10000, u'b'));
}

TEST(SplitIntoChunks, CountsUserPerceivedCharacters)
{
    // The letter and its combining accent are two code units but one character to the reader.
    // Counting code units would cut after 15000 of them.
    const QString character = QStringLiteral("e\u0301");
    const QString text = character.repeated(30001);
    const QStringList chunks = FileExtractionService::splitIntoChunks(text);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0], character.repeated(30000));
    EXPECT_EQ(chunks[1], character);
}

TEST(SplitIntoChunks, KeepsAShortTextWholeAndGivesNothingForAnEmptyOne)
{
    EXPECT_EQ(FileExtractionService::splitIntoChunks(QStringLiteral("short")), QStringList{QStringLiteral("short")});
    // An empty text gives an empty list, not a list with one empty section.
    EXPECT_TRUE(FileExtractionService::splitIntoChunks(QString()).isEmpty());
}
} // namespace
