/*
 * Checks how ParagraphDiffTracker cuts a text at double line feeds, keeps paragraphs of fifty
 * characters or more in a table keyed by content hash, and remembers which were checked. Layout
 * cases pin content, index and character range after a single update. Edit cases feed one tracker
 * a text and its edited form, in both directions, and compare it with a fresh tracker that sees
 * only the result. The remaining tests mostly mark paragraphs as checked and follow that state
 * through moves, edits, a change of document and a reset.
 */
#include "app/suggestions/ParagraphDiffTracker.h"

#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QUuid>

namespace {
// Paragraphs of at least 50 characters.
const QString longA = QStringLiteral("The first paragraph is long enough to be tracked by itself.");
// Like longA, 59 characters of one code unit each; the expected locations below are sums of such
// lengths.
const QString longB = QStringLiteral("The second paragraph also holds more than fifty characters.");
const QString longC = QStringLiteral("A third paragraph, again comfortably over the fifty mark.");
// Nine family emoji of several code points each: each is one character.
const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
// Sits exactly on the limit: 9 families and 41 plain characters make 50 characters, while the
// string holds 9 * 8 + 41 = 113 code units.
const QString emojiA = family.repeated(9) + QStringLiteral(" emoji lead this paragraph of many words.");

// The tests rely only on these two ids being different.
const QUuid documentOne = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid documentTwo = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));

struct Expected
{
    QString content;
    // Short paragraphs count too, so the first tracked paragraph can have index 1.
    qsizetype index;
    // Location and length in characters, not code units; the length includes spaces or a line feed
    // that were trimmed off the content.
    CharacterRange range;
};

struct LayoutCase
{
    const char *name;
    QString text;
    QList<Expected> paragraphs;
    // GoogleTest finds this through argument-dependent lookup and prints the case by its name;
    // without it a failure would show the struct as raw bytes.
    friend void PrintTo(const LayoutCase &c, std::ostream *out) { *out << c.name; }
};

// The emoji case has to correct this count: 9 + 113 - 9 * 8 = 50, because each family takes eight
// units but is one character.
qsizetype chars(const QString &text)
{
    return text.size(); // the plain texts here are one code unit per character
}

class TrackerLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(TrackerLayout, TracksLongParagraphsWithIndexAndCharacterRange)
{
    ParagraphDiffTracker tracker;
    tracker.updateParagraphs(GetParam().text, documentOne);
    const QList<TrackedParagraph> unchecked = tracker.uncheckedParagraphs();
    // Must stop the test on a mismatch, since the loop reads both lists with the same index.
    ASSERT_EQ(unchecked.size(), GetParam().paragraphs.size());
    for (qsizetype i = 0; i < unchecked.size(); ++i) {
        const Expected &expected = GetParam().paragraphs.at(i);
        EXPECT_EQ(unchecked.at(i).content, expected.content) << i;
        EXPECT_EQ(unchecked.at(i).index, expected.index) << i;
        EXPECT_EQ(unchecked.at(i).range, expected.range) << i;
        // The hash is that of the trimmed content, so spaces around a paragraph do not change its
        // identity.
        EXPECT_EQ(unchecked.at(i).contentHash, ParagraphDiffTracker::hashOf(expected.content)) << i;
        EXPECT_FALSE(unchecked.at(i).lastCheckedAt) << i;
    }
}

// One character short of the limit. With a space and a combining accent in front it reaches fifty:
// the accent joins the space in the raw text but stands alone once the space is trimmed, so the
// count has to be taken after trimming and not by subtracting the space.
const QString fortyNine = QString(49, u'x');
const QString fifty = QString(50, u'x');

// Each location adds the previous piece and its two line feeds. Behind four line feeds longB is
// expected at 59 + 2 = 61 with index 1, as the empty piece between adds to neither; behind three,
// the extra line feed belongs to longB's piece and makes its length 60. A repeated paragraph has
// one hash and so one entry, the later, at 59 + 59 + 4 = 122. With carriage returns no two line
// feeds touch, and a CRLF pair is one character, so the single paragraph is 59 + 2 + 59 = 120
// long.
INSTANTIATE_TEST_SUITE_P(
    , TrackerLayout,
    ::testing::Values(
        LayoutCase{"empty", QString(), {}}, LayoutCase{"blankLinesOnly", QStringLiteral("\n\n  \n\n\t\n\n\n"), {}},
        LayoutCase{"fortyNineCharactersUntracked", fortyNine, {}},
        LayoutCase{"fiftyCharactersTracked", fifty, {{fifty, 0, {0, 50}}}},
        LayoutCase{"fortyNineCharactersOfManyCodeUnitsUntracked", family.repeated(40) + QString(9, u'x'), {}},
        LayoutCase{"markAfterALeadingSpaceIsACharacterOfItsOwnOnceTrimmed",
                   QStringLiteral(" \u0301") + fortyNine,
                   {{QStringLiteral("\u0301") + fortyNine, 0, {0, 50}}}},
        LayoutCase{"spacesDoNotCountTowardsFifty", QStringLiteral("   ") + fortyNine + QStringLiteral("  "), {}},
        LayoutCase{"rangeCoversSurroundingSpaces", QStringLiteral("  ") + fifty, {{fifty, 0, {0, 52}}}},
        LayoutCase{"fourLineFeedsFallShort",
                   longA + QStringLiteral("\n\n\n\n") + longB,
                   {{longA, 0, {0, chars(longA)}}, {longB, 1, {chars(longA) + 2, chars(longB)}}}},
        LayoutCase{"threeLineFeedsLeadTheNextPiece",
                   longA + QStringLiteral("\n\n\n") + longB,
                   {{longA, 0, {0, chars(longA)}}, {longB, 1, {chars(longA) + 2, chars(longB) + 1}}}},
        LayoutCase{"shortParagraphAdvancesIndexAndLocation",
                   QStringLiteral("Short.\n\n") + longA,
                   {{longA, 1, {8, chars(longA)}}}},
        LayoutCase{"identicalParagraphsKeepTheLater",
                   longA + QStringLiteral("\n\n") + longB + QStringLiteral("\n\n") + longA,
                   {{longB, 1, {chars(longA) + 2, chars(longB)}},
                    {longA, 2, {chars(longA) + chars(longB) + 4, chars(longA)}}}},
        LayoutCase{"carriageReturnsDoNotSeparate",
                   longA + QStringLiteral("\r\n\r\n") + longB,
                   {{longA + QStringLiteral("\r\n\r\n") + longB, 0, {0, chars(longA) + 2 + chars(longB)}}}},
        LayoutCase{"emojiCountAsOneCharacterEach",
                   emojiA + QStringLiteral("\n\n") + longB,
                   {{emojiA, 0, {0, 9 + chars(emojiA) - 9 * family.size()}},
                    {longB, 1, {9 + chars(emojiA) - 9 * family.size() + 2, chars(longB)}}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Edits of a document the tracker saw before: the table after them is the one a tracker that sees only the
// edited text builds, and so is the table after the edit is taken back.

const QString cjk = QStringLiteral("東京は日本の首都であり、世界で最も人口の多い都市圏の一つとして知られている。毎朝、"
                                   "多くの人が電車で通勤している。");
// The leading emoji is one character stored as a surrogate pair, which lets an edit case change
// its second code unit alone.
const QString smiles = QStringLiteral("\U0001F600 smiles lead this one, then words enough to pass the fifty mark.");
/// Paragraphs of every kind: short, blank, after three and four line feeds, CJK, emoji, and a break at the end.
const QString document = longA + QStringLiteral("\n\nShort one.\n\n") + cjk + QStringLiteral("\n\n   \n\n") + emojiA
                         + QStringLiteral("\n\n\n") + smiles + QStringLiteral("\n\n\n\n") + longB
                         + QStringLiteral("\n\n") + longC + QStringLiteral("\n\n");

struct EditCase
{
    const char *name;
    QString before;
    QString after;
    friend void PrintTo(const EditCase &c, std::ostream *out) { *out << c.name; }
};

/// The document with `removed` units at the first occurrence of `at` (plus `offset`) replaced by `inserted`.
QString edited(const QString &at, qsizetype offset, qsizetype removed, const QString &inserted)
{
    // Offset and length count code units, so a case can cut inside an emoji. The passage has to
    // occur in the document: otherwise indexOf gives -1 and the edit lands elsewhere. The change
    // is made on a copy, as the cases share the document.
    return QString(document).replace(document.indexOf(at) + offset, removed, inserted);
}

QList<EditCase> editCases()
{
    // deleteAcrossAParagraphBreak removes 5 units of longA, 2 line feeds and "Sho", 10 in all, so
    // "rt one." joins longA. deleteAcrossSeveralParagraphs ends three units into emojiA, inside
    // its first family. emojiChangedInItsLowSurrogate turns U+1F600 into U+1F601 by replacing one
    // unit. cjkParagraphCutBelowFifty leaves ten characters, so that paragraph leaves the table.
    return {
        {"typeInsideAParagraph", document, edited(longB, 10, 0, QStringLiteral("x"))},
        {"firstLetterOfAParagraphChanged", document, edited(longB, 0, 1, QStringLiteral("X"))},
        {"deleteAcrossAParagraphBreak", document, edited(longA, longA.size() - 5, 10, {})},
        {"deleteAcrossSeveralParagraphs", document, edited(QStringLiteral("Short"), 2, cjk.size() + 20, {})},
        {"splitAParagraph", document, edited(longB, 20, 0, QStringLiteral("\n\n"))},
        {"thirdLineFeedMovesTheCut", document, edited(QStringLiteral("\n\nShort"), 2, 0, QStringLiteral("\n"))},
        {"lineFeedTakenFromARunOfFour", document, edited(QStringLiteral("\n\n\n\n"), 0, 1, {})},
        {"lineFeedAddedToARunOfThree", document, edited(QStringLiteral("\n\n\n") + smiles, 0, 0, QStringLiteral("\n"))},
        {"blankParagraphGetsText", document, edited(QStringLiteral("   "), 1, 0, QStringLiteral("a"))},
        {"emojiJoinedIntoACluster", document, edited(family, family.size(), 0, QStringLiteral("\u200D\U0001F466"))},
        {"emojiClusterSplitByASpace", document, edited(family, 2, 0, QStringLiteral(" "))},
        {"emojiChangedInItsLowSurrogate", document, edited(smiles, 1, 1, QString(QChar(0xDE01)))},
        {"cjkTypedIntoAParagraph", document, edited(cjk, 5, 0, QStringLiteral("漢字"))},
        {"cjkParagraphCutBelowFifty", document, edited(cjk, 10, cjk.size() - 10, {})},
        {"paragraphMadeADuplicateOfALaterOne", document, edited(longA, 0, longA.size(), longC)},
        {"typeAtTheStart", document, QStringLiteral("A") + document},
        {"typeAtTheEnd", document, document + longA},
        {"breakAtTheEndTakenAway", document, document.chopped(2)},
        {"everythingDeleted", document, QString()},
        {"pastedIntoAnEmptyDocument", QString(), document},
        {"everythingReplaced", document, cjk + QStringLiteral("\n\n") + longA},
    };
}

QStringList layoutOf(const ParagraphDiffTracker &tracker)
{
    QStringList layout;
    // The content is filled in last: with chained arg calls, a percent sign and digit in a text
    // inserted earlier would be taken for a placeholder.
    for (const TrackedParagraph &paragraph : tracker.uncheckedParagraphs())
        layout.append(QStringLiteral("%1 @%2+%3 %4")
                          .arg(paragraph.index)
                          .arg(paragraph.range.location)
                          .arg(paragraph.range.length)
                          .arg(paragraph.content));
    return layout;
}

class TrackerEdit : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(TrackerEdit, GivesTheParagraphsOfAFullReadingBothWays)
{
    ParagraphDiffTracker following;
    // The second round goes on with the same tracker and undoes the edit.
    for (const auto &[from, to] : {std::pair{GetParam().before, GetParam().after},
                                   std::pair{GetParam().after, GetParam().before}}) {
        // In the second round this repeats the text the tracker already holds, so an update
        // without any change is exercised too.
        following.updateParagraphs(from, documentOne);
        following.updateParagraphs(to, documentOne);
        ParagraphDiffTracker fresh;
        fresh.updateParagraphs(to, documentOne);
        EXPECT_EQ(layoutOf(following), layoutOf(fresh));
        // Compares the stored tables themselves, keys included, where layoutOf gives only the
        // unchecked paragraphs as readable lines.
        EXPECT_TRUE(following.trackedParagraphs() == fresh.trackedParagraphs());
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and each has to be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(, TrackerEdit, ::testing::ValuesIn(editCases()),
                         [](const auto &info) { return std::string(info.param.name); });

class TrackerState : public ::testing::Test
{
protected:
    ManualClock clock;
    // Built from clock, so it has to be declared after it: members are constructed in order of
    // declaration and destroyed in reverse.
    ScopedClock scopedClock{clock};
    ParagraphDiffTracker tracker;

    // Returns a copy, so an entry fetched earlier keeps its values when the tracker is updated
    // again.
    std::optional<TrackedParagraph> entryFor(const QString &content) const
    {
        const auto entry = tracker.trackedParagraphs().constFind(ParagraphDiffTracker::hashOf(content));
        if (entry == tracker.trackedParagraphs().cend())
            return std::nullopt;
        return *entry;
    }
};

TEST_F(TrackerState, CheckedParagraphStaysCheckedWhereverItMovesUntilItsTextChanges)
{
    tracker.updateParagraphs(longA + QStringLiteral("\n\n") + longB, documentOne);
    tracker.markChecked({ParagraphDiffTracker::hashOf(longA)});
    const QDateTime checkedAt = clock.now();
    // Moves the time on, so that a stamp renewed by the next update would differ from checkedAt.
    clock.advance(5000);

    // longA moves from index 0 to 2 and from location 0 to 59 + 57 + 4 = 120, but its hash stays
    // the same and carries the checked state along.
    tracker.updateParagraphs(longB + QStringLiteral("\n\n") + longC + QStringLiteral("\n\n") + longA, documentOne);
    const std::optional<TrackedParagraph> moved = entryFor(longA);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->hasBeenChecked);
    EXPECT_EQ(moved->lastCheckedAt, checkedAt);
    EXPECT_EQ(moved->index, 2);
    EXPECT_EQ(moved->range.location, chars(longB) + chars(longC) + 4);
    // longB was never marked and longC is new.
    EXPECT_EQ(tracker.uncheckedParagraphs().size(), 2);

    QString edited = longA;
    // Turns "first" into "First": a change of letter case is enough for a new hash, and so for an
    // unchecked entry.
    edited[4] = u'F';
    tracker.updateParagraphs(longB + QStringLiteral("\n\n") + edited, documentOne);
    EXPECT_FALSE(entryFor(longA)) << "a paragraph gone from the text is forgotten";
    ASSERT_TRUE(entryFor(edited));
    EXPECT_FALSE(entryFor(edited)->hasBeenChecked);
}

TEST_F(TrackerState, AnotherDocumentStartsUncheckedEvenWithTheSameText)
{
    const QString text = longA + QStringLiteral("\n\n") + longB;
    tracker.updateParagraphs(text, documentOne);
    tracker.markChecked({ParagraphDiffTracker::hashOf(longA), ParagraphDiffTracker::hashOf(longB)});
    // Without this the two unchecked paragraphs below could be left over from a marking that had
    // no effect.
    ASSERT_TRUE(tracker.uncheckedParagraphs().isEmpty());

    tracker.updateParagraphs(text, documentTwo);
    EXPECT_EQ(tracker.uncheckedParagraphs().size(), 2);
    EXPECT_EQ(tracker.currentDocumentId(), documentTwo);
}

TEST_F(TrackerState, ResetForgetsTableAndDocument)
{
    tracker.updateParagraphs(longA, documentOne);
    tracker.markChecked({ParagraphDiffTracker::hashOf(longA)});
    tracker.reset();
    EXPECT_TRUE(tracker.trackedParagraphs().isEmpty());
    EXPECT_FALSE(tracker.currentDocumentId());
    // Uses the same id as before, so it is the reset, not a change of document, that makes the
    // paragraph unchecked.
    tracker.updateParagraphs(longA, documentOne);
    EXPECT_EQ(tracker.uncheckedParagraphs().size(), 1) << "returning to a document starts unchecked";
}

TEST_F(TrackerState, MarkingIgnoresUnknownHashesAndStampsOneMoment)
{
    tracker.updateParagraphs(longA + QStringLiteral("\n\n") + longB + QStringLiteral("\n\n") + longC, documentOne);
    // A copy of the table, taken to show that an unknown hash neither adds an entry nor alters
    // one.
    const auto before = tracker.trackedParagraphs();
    tracker.markChecked({ParagraphDiffTracker::hashOf(QStringLiteral("not in the text at all"))});
    EXPECT_EQ(tracker.trackedParagraphs(), before);

    // Given in another order than the text has them; both get the same time, and longB stays
    // unchecked.
    tracker.markChecked({ParagraphDiffTracker::hashOf(longC), ParagraphDiffTracker::hashOf(longA)});
    EXPECT_EQ(entryFor(longA)->lastCheckedAt, clock.now());
    EXPECT_EQ(entryFor(longC)->lastCheckedAt, clock.now());
    const QList<TrackedParagraph> unchecked = tracker.uncheckedParagraphs();
    ASSERT_EQ(unchecked.size(), 1);
    EXPECT_EQ(unchecked.first().content, longB);
}

TEST(TrackerOrder, UncheckedParagraphsComeInDocumentOrder)
{
    // Entries are found by hash, so the list has to be brought into the order of the text. The
    // number in each paragraph keeps the hashes apart; forty equal texts would share a single
    // entry.
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs.append(QStringLiteral("Paragraph number %1 is written long enough to be tracked here.").arg(i));
    ParagraphDiffTracker tracker;
    tracker.updateParagraphs(paragraphs.join(QStringLiteral("\n\n")), documentOne);
    const QList<TrackedParagraph> unchecked = tracker.uncheckedParagraphs();
    ASSERT_EQ(unchecked.size(), 40);
    for (qsizetype i = 0; i < unchecked.size(); ++i)
        EXPECT_EQ(unchecked.at(i).index, i);
}
} // namespace
