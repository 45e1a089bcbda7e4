/*
 * Checks the decision whether a document's text is worth extracting from, and how much of it. Each
 * row builds what was recorded at the last sighting, asks for a plan against a text of a given
 * length, and compares the verdict, the log line and whether the sighting should be recorded. Time
 * comes from a manual clock, so the cooldown limits can be hit to the second. Two single tests
 * cover unchanged text and titles that contain placeholders.
 */
#include "app/context/ExtractionLadder.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

/// A text of `count` characters, each an "e" with a combining accent: two code units, one character.
QString accented(qsizetype count)
{
    // Lengths in the plan count characters, not code units: accented(250) has a QString size of
    // 500, yet the log line must say 250.
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QStringLiteral("e\u0301");
    return text;
}

// Rows fill these fields by position, and several neighbours are bools, so swapping two values
// still compiles. After the seconds come the inputs force and extracting, then the expected
// results.
struct LadderCase
{
    const char *name;
    qsizetype recordedLength; // 0: never seen
    qsizetype currentLength;
    // Empty when nothing was extracted yet; a negative number puts the extraction in the future.
    std::optional<qint64> secondsSinceExtraction;
    bool force = false;
    bool extracting = false;
    bool extract = false;
    qsizetype minedLength = 0;
    bool incremental = false;
    bool recordsSighting = false;
    const char *logLine = "";
};

class Ladder : public ::testing::TestWithParam<LadderCase>
{
protected:
    ManualClock clock;
};

TEST_P(Ladder, decidesAndLogs)
{
    const LadderCase &row = GetParam();
    DocumentSighting sighting;
    // Length 0 leaves the sighting at its defaults, which the plan treats as a document never
    // seen.
    if (row.recordedLength > 0) {
        // The hash must differ from that of the current text, or a row such as sameLengthChanged
        // would stop at the unchanged check and never reach the size rules.
        sighting.contentHash = ExtractionLadder::contentHash(QStringLiteral("an older text"));
        sighting.contentLength = row.recordedLength;
    }
    // Taking this time and the plan's time from the same clock keeps the gap exact. With a running
    // clock, the 299 second row could slip over the limit.
    if (row.secondsSinceExtraction)
        sighting.extractedAt = clock.now().addSecs(-*row.secondsSinceExtraction);
    const ExtractionPlan plan = ExtractionLadder::plan(sighting, row.extracting, QStringLiteral("Notes"),
                                                       accented(row.currentLength), row.force, clock.now());
    EXPECT_EQ(plan.extract, row.extract);
    // The common prefix is added here, so rows hold only the part after it.
    EXPECT_EQ(plan.logLine, QStringLiteral("ContextEngine: ") + QString::fromUtf8(row.logLine));
    EXPECT_EQ(plan.recordsSighting, row.recordsSighting);
    // Text and incremental are compared only for a plan that extracts; in the other rows those two
    // columns are fillers.
    if (row.extract) {
        EXPECT_EQ(plan.text, accented(row.minedLength));
        EXPECT_EQ(plan.incremental, row.incremental);
    }
}

// A new document needs 200 characters and is mined whole up to 1000; at 5000 it is only recorded.
// Growth counts by its added part: 5000 to 5300 mines 300, 5000 to 5199 is too short and is not
// recorded. Shrinking by 199 is too small but recorded, while 800 to 600 mines 400 characters, and
// 900 to 250 mines all 250 that remain. The cooldown lasts 300 seconds, still holds at 299 and at
// -10, and yields to force.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ladder,
    ::testing::Values(LadderCase{"newAndShort",
                                 0,
                                 150,
                                 {},
                                 false,
                                 false,
                                 false,
                                 0,
                                 false,
                                 false,
                                 "New content too short (150 chars), need 200+"},
                      LadderCase{"newAndLongEnough",
                                 0,
                                 250,
                                 {},
                                 false,
                                 false,
                                 true,
                                 250,
                                 false,
                                 false,
                                 "Extracting from 250 chars of new content in 'Notes'"},
                      LadderCase{"newAtTheInitialLimit",
                                 0,
                                 1000,
                                 {},
                                 false,
                                 false,
                                 true,
                                 1000,
                                 false,
                                 false,
                                 "Extracting from 1000 chars of new content in 'Notes'"},
                      LadderCase{"existingLongDocument",
                                 0,
                                 5000,
                                 {},
                                 false,
                                 false,
                                 false,
                                 0,
                                 false,
                                 true,
                                 "Skipping initial extraction for existing document 'Notes' (5000 chars)"},
                      LadderCase{"grewBy300",
                                 5000,
                                 5300,
                                 {},
                                 false,
                                 false,
                                 true,
                                 300,
                                 true,
                                 false,
                                 "Extracting from 300 chars of new content in 'Notes'"},
                      LadderCase{"grewBy199",
                                 5000,
                                 5199,
                                 {},
                                 false,
                                 false,
                                 false,
                                 0,
                                 false,
                                 false,
                                 "New content too short (199 chars), need 200+"},
                      LadderCase{"sameLengthChanged",
                                 800,
                                 800,
                                 {},
                                 false,
                                 false,
                                 false,
                                 0,
                                 false,
                                 true,
                                 "Changes too small (0 chars), skipping extraction"},
                      LadderCase{"shrankBy199",
                                 800,
                                 601,
                                 {},
                                 false,
                                 false,
                                 false,
                                 0,
                                 false,
                                 true,
                                 "Changes too small (199 chars), skipping extraction"},
                      LadderCase{"shrankBy200MinesTheTail",
                                 800,
                                 600,
                                 {},
                                 false,
                                 false,
                                 true,
                                 400,
                                 true,
                                 false,
                                 "Extracting from 400 chars of new content in 'Notes'"},
                      LadderCase{"shrankToShortTail",
                                 900,
                                 250,
                                 {},
                                 false,
                                 false,
                                 true,
                                 250,
                                 true,
                                 false,
                                 "Extracting from 250 chars of new content in 'Notes'"},
                      LadderCase{"cooldownActive", 500, 800, 100, false, false, false, 0, false, false,
                                 "Skipping extraction - cooldown active for Notes"},
                      LadderCase{"cooldownForced", 500, 800, 100, true, false, true, 300, true, false,
                                 "Extracting from 300 chars of new content in 'Notes'"},
                      LadderCase{"cooldownOver", 500, 800, 300, false, false, true, 300, true, false,
                                 "Extracting from 300 chars of new content in 'Notes'"},
                      LadderCase{"cooldownOneSecondShort", 500, 800, 299, false, false, false, 0, false, false,
                                 "Skipping extraction - cooldown active for Notes"},
                      LadderCase{"clockMovedBack", 500, 800, -10, false, false, false, 0, false, false,
                                 "Skipping extraction - cooldown active for Notes"},
                      LadderCase{"anotherRunning",
                                 500,
                                 800,
                                 {},
                                 false,
                                 true,
                                 false,
                                 0,
                                 false,
                                 false,
                                 "Already extracting, skipping"}),
    [](const auto &info) { return std::string(info.param.name); });

// Force is true here and the text is still skipped: it lifts the cooldown, not the check for
// unchanged content. No extraction time is set, so the cooldown cannot be what stops it.
TEST(LadderUnchanged, theSameTextTwiceIsSkippedWithoutRecording)
{
    const QString text = accented(300);
    // The length is 300 characters, in the same unit the plan counts, although the text holds 600
    // code units.
    const DocumentSighting sighting{ExtractionLadder::contentHash(text), 300, std::nullopt};
    const ExtractionPlan plan =
        ExtractionLadder::plan(sighting, false, QStringLiteral("Notes"), text, true, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(plan.extract);
    EXPECT_FALSE(plan.recordsSighting);
    EXPECT_EQ(plan.logLine, QStringLiteral("ContextEngine: Content unchanged for 'Notes', skipping extraction"));
}

// Chained QString::arg() calls would insert the title first and then treat its "%2" as the next
// marker, logging '1200 draft' instead of '%2 draft'. The title therefore has to go in without
// being scanned again.
TEST(LadderTitles, aTitleWithPlaceholdersIsLoggedAsItStands)
{
    // An empty sighting and 1200 characters lead to the skip for existing documents, whose message
    // carries both the title and a number after it.
    const ExtractionPlan plan = ExtractionLadder::plan({}, false, QStringLiteral("%2 draft"), accented(1200), false,
                                                       QDateTime::currentDateTimeUtc());
    EXPECT_EQ(
        plan.logLine,
        QStringLiteral("ContextEngine: Skipping initial extraction for existing document '%2 draft' (1200 chars)"));
}

} // namespace
