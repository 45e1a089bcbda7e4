/*
 * Checks the equation record: reading it from block text and inline text, writing it back, its
 * ids, its equality and its JSON form. The two readers are driven by tables of cases; each row
 * gives a text and the expected source, and the test then writes the record with kvmlText() and
 * reads it again. Creation dates come from a manual clock, so they can be compared exactly, while
 * ids are random except for those of scanId(). A last test feeds both readers random and cut-off
 * texts.
 */
#include "Models/EquationAttachmentModel.h"

#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace {

const QUuid sampleId = QUuid::fromString(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
// This is 2023-11-14 22:13:20 UTC.
const QDateTime clockTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

class ClockedTest : public ::testing::Test
{
protected:
    // The order of these two members matters: scopedClock takes a reference to clock, so clock
    // must be built before it and destroyed after it.
    ManualClock clock{clockTime};
    ScopedClock scopedClock{clock};
};

struct BlockCase
{
    const char *name;
    QString text;
    std::optional<QString> latex; // none: the reader gives no record
    // Rows without a tall command fit 30 per line plus 10, and never less than 60: one line would
    // give 40 and gets 60, two give 70, four give 130. Rows with a tall command such as \frac fit
    // 50 per line minus 10, so two lines give 90 and four give 190. It isn't compared when latex
    // is none.
    double height;
};

// GoogleTest finds this overload by the type's namespace and uses it in its messages; without it a
// row would be printed as raw bytes.
void PrintTo(const BlockCase &row, std::ostream *out)
{
    *out << row.name;
}

class EquationBlockReader : public ::testing::TestWithParam<BlockCase>
{
protected:
    ManualClock clock{clockTime};
    ScopedClock scopedClock{clock};
};

TEST_P(EquationBlockReader, ReadsSourceAndSizeAndRoundTrips)
{
    const BlockCase &row = GetParam();
    const auto record = EquationAttachmentModel::fromBlockText(row.text);
    ASSERT_EQ(record.has_value(), row.latex.has_value());
    // Rows that expect no record are done once both sides agree that there is none.
    if (!record)
        return;

    EXPECT_EQ(record->latex, *row.latex);
    EXPECT_TRUE(record->isBlock);
    EXPECT_EQ(record->contentSize.width(), 400.0);
    EXPECT_EQ(record->contentSize.height(), row.height);
    EXPECT_EQ(record->createdAt, clockTime);

    // The writer puts a line feed between the markers and the source, and the reader trims it away
    // again. That also protects a source made of dollars: "$" is written as "$$", "$", "$$" on
    // three lines and comes back as "$". The equal size shows that the height is estimated from
    // the trimmed source.
    const auto reread = EquationAttachmentModel::fromBlockText(record->kvmlText());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->latex, record->latex);
    EXPECT_EQ(reread->contentSize, record->contentSize);
}

// Lines are counted by single break characters after trimming: "a\r\nb" counts as three lines,
// giving 100, and the five separators in OtherLineBreaksCount make six lines, giving 190. Commands
// match by prefix and case, so \integral counts as tall and \Prod doesn't. Either marker may be
// absent, and a source that trims to nothing gives no record. The names become parts of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Blocks, EquationBlockReader,
    ::testing::Values(
        BlockCase{"OneLine", QStringLiteral("$$\nE = mc^2\n$$"), QStringLiteral("E = mc^2"), 60},
        BlockCase{"OneLineWithCommand", QStringLiteral("$$\\sqrt{2}$$"), QStringLiteral("\\sqrt{2}"), 60},
        BlockCase{"TwoLines", QStringLiteral("$$\na = b\\\\\nc = d\n$$"), QStringLiteral("a = b\\\\\nc = d"), 70},
        BlockCase{"TwoLinesWithFraction", QStringLiteral("$$\n\\frac{a}{b}\\\\\nc\n$$"),
                  QStringLiteral("\\frac{a}{b}\\\\\nc"), 90},
        BlockCase{"ThreeLines", QStringLiteral("$$a\nb\nc$$"), QStringLiteral("a\nb\nc"), 100},
        BlockCase{"ThreeLinesWithSum", QStringLiteral("$$a\nb\n\\sum c$$"), QStringLiteral("a\nb\n\\sum c"), 140},
        BlockCase{"FourLines", QStringLiteral("$$a\nb\nc\nd$$"), QStringLiteral("a\nb\nc\nd"), 130},
        BlockCase{"FourLinesWithMatrix", QStringLiteral("$$\\matrix\nb\nc\nd$$"), QStringLiteral("\\matrix\nb\nc\nd"),
                  190},
        BlockCase{"LongerCommandNameCounts", QStringLiteral("$$\\integral\nb$$"), QStringLiteral("\\integral\nb"), 90},
        BlockCase{"CommandsAreCaseSensitive", QStringLiteral("$$\\Prod\nb$$"), QStringLiteral("\\Prod\nb"), 70},
        BlockCase{"OuterBlankLinesTrimmedInnerKept", QStringLiteral("$$\n \n\t a\n\nb \u00a0\n\n$$"),
                  QStringLiteral("a\n\nb"), 100},
        BlockCase{"CarriageReturnLineFeedIsTwoBreaks", QStringLiteral("$$\r\na\r\nb\r\n$$"), QStringLiteral("a\r\nb"),
                  100},
        BlockCase{"OtherLineBreaksCount", QStringLiteral("$$a\u2028b\u2029c\u0085d\u000be\ff$$"),
                  QStringLiteral("a\u2028b\u2029c\u0085d\u000be\ff"), 190},
        BlockCase{"WithoutMarkers", QStringLiteral("  x + y "), QStringLiteral("x + y"), 60},
        BlockCase{"OnlyOpeningMarker", QStringLiteral("$$x"), QStringLiteral("x"), 60},
        BlockCase{"OnlyClosingMarker", QStringLiteral("x$$"), QStringLiteral("x"), 60},
        BlockCase{"ThreeDollars", QStringLiteral("$$$"), QStringLiteral("$"), 60},
        BlockCase{"OnlySpacesAndNewlines", QStringLiteral("$$\n  \t\n\u2028 \r\n$$"), std::nullopt, 0},
        BlockCase{"EmptyMarkers", QStringLiteral("$$$$"), std::nullopt, 0},
        BlockCase{"SingleMarker", QStringLiteral("$$"), std::nullopt, 0},
        BlockCase{"EmptyText", QString(), std::nullopt, 0}),
    [](const ::testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

struct InlineCase
{
    const char *name;
    QString text;
    std::optional<QString> latex; // none: the reader gives no record
};

void PrintTo(const InlineCase &row, std::ostream *out)
{
    *out << row.name;
}

class EquationInlineReader : public ::testing::TestWithParam<InlineCase>
{
protected:
    ManualClock clock{clockTime};
    ScopedClock scopedClock{clock};
};

// Inline text loses one dollar at each end, but only where it stands alone: "$$x$" keeps its
// opening pair and loses the closing dollar, giving "$$x". A lone "$" leaves nothing and gives no
// record, while "$ $" gives a space, since nothing is trimmed. No size is estimated here, so it
// stays 0 by 0.
TEST_P(EquationInlineReader, ReadsSourceUntrimmedAndRoundTrips)
{
    const InlineCase &row = GetParam();
    const auto record = EquationAttachmentModel::fromInlineText(row.text);
    ASSERT_EQ(record.has_value(), row.latex.has_value());
    if (!record)
        return;

    EXPECT_EQ(record->latex, *row.latex);
    EXPECT_FALSE(record->isBlock);
    EXPECT_EQ(record->contentSize, QSizeF(0, 0));
    EXPECT_EQ(record->createdAt, clockTime);
    EXPECT_FALSE(record->id.isNull());

    // A source with a dollar at either end doesn't survive the trip: "$$x" is written as "$$$x$"
    // and would be read as "$$$x", because the opening run is no longer a single marker.
    if (!record->latex.startsWith(u'$') && !record->latex.endsWith(u'$')) {
        const auto reread = EquationAttachmentModel::fromInlineText(record->kvmlText());
        ASSERT_TRUE(reread.has_value());
        EXPECT_EQ(reread->latex, record->latex);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EquationInlineReader,
    ::testing::Values(InlineCase{"BetweenMarkers", QStringLiteral("$x^2$"), QStringLiteral("x^2")},
                      InlineCase{"SpacesKept", QStringLiteral("$ a + b $"), QStringLiteral(" a + b ")},
                      InlineCase{"WithoutMarkers", QStringLiteral("x^2"), QStringLiteral("x^2")},
                      InlineCase{"DoubleMarkerAtStartKept", QStringLiteral("$$x$"), QStringLiteral("$$x")},
                      InlineCase{"DoubleMarkerAtEndKept", QStringLiteral("$x$$"), QStringLiteral("x$$")},
                      InlineCase{"OnlyDoubleMarker", QStringLiteral("$$"), QStringLiteral("$$")},
                      InlineCase{"SingleMarker", QStringLiteral("$"), std::nullopt},
                      InlineCase{"OnlySpaceKept", QStringLiteral("$ $"), QStringLiteral(" ")},
                      InlineCase{"EmptyText", QString(), std::nullopt}),
    [](const ::testing::TestParamInfo<InlineCase> &info) { return std::string(info.param.name); });

// The clock stands still and the text is the same, so the id is what tells the two records apart.
TEST_F(ClockedTest, ReadingTheSameBlockTwiceGivesDifferentIds)
{
    const QString text = QStringLiteral("$$\nE = mc^2\n$$");
    const auto first = EquationAttachmentModel::fromBlockText(text);
    const auto second = EquationAttachmentModel::fromBlockText(text);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
}

TEST(EquationWriter, WritesBlockAndInlineForms)
{
    EquationAttachmentModel record(sampleId, QStringLiteral("E = mc^2"), true, QSizeF(400, 60), clockTime);
    EXPECT_EQ(record.kvmlText(), QStringLiteral("$$\nE = mc^2\n$$"));
    record.isBlock = false;
    EXPECT_EQ(record.kvmlText(), QStringLiteral("$E = mc^2$"));
}

// The id depends on the ordinal and the source alone, so scanning the same text again finds the
// same ids.
TEST(EquationScanId, StableForSameOrdinalAndSource)
{
    const QString latex = QStringLiteral("E = mc^2");
    const QUuid id = EquationAttachmentModel::scanId(3, latex);
    EXPECT_EQ(EquationAttachmentModel::scanId(3, latex), id);
    EXPECT_EQ(id.version(), QUuid::Sha1);
    EXPECT_NE(EquationAttachmentModel::scanId(4, latex), id);
    EXPECT_NE(EquationAttachmentModel::scanId(3, QStringLiteral("E = mc^3")), id);
    // Both pairs put the digits 1 and 1 next to each other; the boundary between ordinal and
    // source must still count.
    EXPECT_NE(EquationAttachmentModel::scanId(1, QStringLiteral("1\nx")),
              EquationAttachmentModel::scanId(11, QStringLiteral("x")));
}

// The samples carry their own sizes. The inline one is 300 by 60, unlike a record from the inline
// reader, which has no size.
TEST_F(ClockedTest, SamplesAndShortInitializerTakeNewIdAndCurrentTime)
{
    const EquationAttachmentModel block = EquationAttachmentModel::sampleBlock();
    EXPECT_EQ(block.latex, QStringLiteral("E = mc^2"));
    EXPECT_TRUE(block.isBlock);
    EXPECT_EQ(block.contentSize, QSizeF(400, 60));
    EXPECT_EQ(block.createdAt, clockTime);
    EXPECT_NE(EquationAttachmentModel::sampleBlock().id, block.id);

    const EquationAttachmentModel inlineSample = EquationAttachmentModel::sampleInline();
    EXPECT_EQ(inlineSample.latex, QStringLiteral("x^2 + y^2 = z^2"));
    EXPECT_FALSE(inlineSample.isBlock);
    EXPECT_EQ(inlineSample.contentSize, QSizeF(300, 60));
    EXPECT_FALSE(inlineSample.id.isNull());
}

TEST(EquationAttachmentModel, EqualityComparesEveryFieldExactly)
{
    const EquationAttachmentModel base(sampleId, QStringLiteral("x"), true, QSizeF(400, 60), clockTime);
    EXPECT_EQ(base, EquationAttachmentModel(sampleId, QStringLiteral("x"), true, QSizeF(400, 60), clockTime));
    // One change for each field, each applied to a fresh copy of base. The size steps are tiny on
    // purpose: QSizeF's own == is fuzzy and would call 400 and 400 + 1e-12 equal, since the
    // difference times 1e12 is about 1 and that is below 400. The record therefore has to compare
    // width and height as plain doubles.
    const std::function<void(EquationAttachmentModel &)> changes[] = {
        [](EquationAttachmentModel &r) { r.id = Uuid::random(); },
        [](EquationAttachmentModel &r) { r.latex += u'x'; },
        [](EquationAttachmentModel &r) { r.isBlock = false; },
        [](EquationAttachmentModel &r) { r.contentSize.rwidth() += 1e-12; },
        [](EquationAttachmentModel &r) { r.contentSize.rheight() += 1e-12; },
        [](EquationAttachmentModel &r) { r.createdAt = r.createdAt.addMSecs(1); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        EquationAttachmentModel changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
    }
}

TEST(EquationAttachmentModelJson, RoundTrips)
{
    const EquationAttachmentModel record(sampleId, QStringLiteral("\\frac{1}{2}"), false, QSizeF(300.5, 60),
                                         QDateTime::fromMSecsSinceEpoch(978'307'200'250, Qt::UTC));
    const QJsonObject json = record.toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223"));
    EXPECT_EQ(json.value(QStringLiteral("isBlock")), QJsonValue(false));
    EXPECT_EQ(json.value(QStringLiteral("contentSize")).toArray(), (QJsonArray{300.5, 60}));
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toDouble(), 0.25);
    EXPECT_EQ(EquationAttachmentModel::fromJson(json), record);
}

TEST(EquationAttachmentModelJson, MissingOrMalformedKeyGivesNothing)
{
    const QJsonObject json = EquationAttachmentModel::sampleBlock().toJson();
    ASSERT_TRUE(EquationAttachmentModel::fromJson(json).has_value());
    for (const QString &key : json.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(EquationAttachmentModel::fromJson(missing).has_value());
        QJsonObject malformed = json;
        // A boolean is the wrong type for each key except isBlock, which gets the number 1
        // instead; a number must not pass as a flag.
        malformed.insert(key, key == QStringLiteral("isBlock") ? QJsonValue(1) : QJsonValue(true));
        EXPECT_FALSE(EquationAttachmentModel::fromJson(malformed).has_value());
    }
}

TEST(EquationReaders, SurviveRandomAndTruncatedTexts)
{
    // The fixed seed makes a failing text come back in every run.
    std::mt19937 random(20240611);
    const QString pieces[] = {QStringLiteral("$$"), QStringLiteral("$"), QStringLiteral("\\frac"),
                              QStringLiteral("\\sum"), QStringLiteral("\n"), QStringLiteral("\r"),
                              QStringLiteral("\u2029"), QStringLiteral(" "), QStringLiteral("\t"),
                              QStringLiteral("x^2"), QStringLiteral("{")};
    const QString full = QStringLiteral("$$\n\\frac{a}{b}\\\\\n\\sqrt{c}\n$$");
    for (int i = 0; i < 4000; ++i) {
        QString text;
        if (i % 2 == 0) {
            // The length runs from 0 to the whole text, so cuts fall inside markers and commands
            // too.
            text = full.left(qsizetype(random() % (full.size() + 1)));
        } else {
            const int count = int(random() % 30);
            for (int j = 0; j < count; ++j) {
                // About one piece in four is an arbitrary UTF-16 unit, which can be a lone
                // surrogate or a zero; the others are drawn from the markers, commands and breaks
                // above so that the readers' special cases come up often.
                if (random() % 4 == 0)
                    text += QChar(char16_t(random() % 0x10000));
                else
                    text += pieces[random() % std::size(pieces)];
            }
        }
        const auto block = EquationAttachmentModel::fromBlockText(text);
        if (block) {
            EXPECT_GE(block->contentSize.height(), 60.0);
        }
        const auto inlineRecord = EquationAttachmentModel::fromInlineText(text);
        if (inlineRecord) {
            EXPECT_FALSE(inlineRecord->latex.isEmpty());
        }
    }
}

} // namespace
