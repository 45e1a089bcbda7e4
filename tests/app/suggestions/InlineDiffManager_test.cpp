/*
 * Exercises how suggested replacements are placed in a document's text, applied, dropped and
 * placed again as the user types. A load finds a range for each diff and sorts the list by
 * location; accepting rewrites the text and shifts the later ranges, while following a typed text
 * searches anew. The fixture turns callbacks into lines of one string list, so a single comparison
 * checks what was reported and in which order. Because the list is sorted and shrinks with every
 * decision, tests that decide several diffs one by one take the ids from a snapshot made
 * beforehand. Ranges count UTF-16 units throughout, which matters for the emoji and accent cases.
 */
#include "app/suggestions/InlineDiffManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

namespace {
// Stands as the location of a diff that has no place in the text; the expected range then has
// length 0 and the diff is invalid.
constexpr qint64 notFound = InlineDiffManager::notFound;
// Shared by the diffs and the loads alike, so the diffs always belong to the document being
// loaded. It is random for each run, so tests compare against this constant and not a literal.
const QUuid documentId = QUuid::createUuid();

// Each call makes a new id, so two diffs with the same texts can still be told apart.
DocumentDiff diff(const QString &original, const QString &modified)
{
    return DocumentDiff(QUuid::createUuid(), documentId, QStringLiteral("Notes"), original, modified,
                        QStringLiteral("Reads better."));
}

/// The manager with every callback written down as one line.
class InlineDiffManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text written down is the whole document after the replacement, not just the replaced
        // piece. Accepting "a" as "AAA" in "a b" gives "applied a -> AAA b".
        manager.onDiffApplied = [this](const DocumentDiff &applied, const QString &text) {
            calls.append(QStringLiteral("applied ") + applied.originalText + QStringLiteral(" -> ") + text);
        };
        manager.onDiffRejected = [this](const DocumentDiff &rejected) {
            calls.append(QStringLiteral("rejected ") + rejected.originalText);
        };
        manager.onDiffsCleared = [this] { calls.append(QStringLiteral("cleared")); };
    }

    // Forgets whatever the load itself reported, so the expected lists hold only what the test
    // does afterwards. A test about the load's own callbacks has to call loadDiffs directly.
    void load(const QList<DocumentDiff> &diffs, const QString &text)
    {
        manager.loadDiffs(diffs, documentId, text);
        calls.clear();
    }

    InlineDiffManager manager;
    QStringList calls;
};

struct PlacementCase
{
    const char *name;
    QString text;
    // Given in load order, which may differ from the order expected in placed. Load order decides
    // who wins an overlap.
    QStringList originals;
    /// Per diff in list order: its original text, location, length and validity.
    QList<std::tuple<QString, qint64, qint64, bool>> placed;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of a
    // dump of the object's bytes.
    friend void PrintTo(const PlacementCase &c, std::ostream *out) { *out << c.name; }
};

class InlineDiffPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(InlineDiffPlacement, placesEachDiffAtItsFirstOccurrenceAndSortsByLocation)
{
    const PlacementCase &c = GetParam();
    QList<DocumentDiff> diffs;
    // The replacement is the same for every diff because no case here expects anything of it: only
    // the original text is searched for.
    for (const QString &original : c.originals)
        diffs.append(diff(original, QStringLiteral("x")));
    InlineDiffManager manager;
    manager.loadDiffs(diffs, documentId, c.text);

    const QList<InlineDiff> placed = manager.inlineDiffs();
    // Stops the test on a size mismatch, since the loop reads both lists with the same index.
    ASSERT_EQ(placed.size(), c.placed.size());
    for (qsizetype i = 0; i < placed.size(); ++i) {
        const auto &[original, location, length, valid] = c.placed.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(placed.at(i).documentDiff.originalText, original);
        // The placed diff carries the id of the document diff it came from, so a caller holding
        // either one can accept or reject it.
        EXPECT_EQ(placed.at(i).id, placed.at(i).documentDiff.id);
        EXPECT_EQ(placed.at(i).originalRange, (TextRange{location, length}));
        EXPECT_EQ(placed.at(i).isValid, valid);
    }
}

// Both spell the same word, but this one writes the accent as a separate combining mark and is 5
// UTF-16 units long, while the composed one has 4. Matching treats them as equal, so a found
// length can differ from the length of the diff's own text.
const QString decomposedCafe = QStringLiteral("cafe\u0301");
const QString composedCafe = QStringLiteral("caf\u00E9");

// In the overlap case "abcd" takes 0 to 4, "cdef" at 2 collides and becomes invalid, and "ef" at 4
// meets only that invalid diff, so it stays valid. Diffs without a place go last and keep their
// load order among themselves. Lengths are those found in the document: the composed "café b" has
// 6 units but covers 7 in the decomposed text. The emoji and the space after it take 3 units,
// which puts the word behind them at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineDiffPlacement,
    ::testing::Values(PlacementCase{"firstOfTwoOccurrences",
                                    QStringLiteral("one two one"),
                                    {QStringLiteral("one")},
                                    {{QStringLiteral("one"), 0, 3, true}}},
                      PlacementCase{"emptyAndMissingComeLastInorder",
                                    QStringLiteral("alpha beta"),
                                    {QString(), QStringLiteral("beta"), QStringLiteral("gamma")},
                                    {{QStringLiteral("beta"), 6, 4, true},
                                     {QString(), notFound, 0, false},
                                     {QStringLiteral("gamma"), notFound, 0, false}}},
                      PlacementCase{"twoWholeDocumentDiffs",
                                    QStringLiteral("whole"),
                                    {QStringLiteral("whole"), QStringLiteral("whole")},
                                    {{QStringLiteral("whole"), 0, 5, true}, {QStringLiteral("whole"), 0, 5, false}}},
                      PlacementCase{"touchingRangesAreBothValid",
                                    QStringLiteral("abcdef"),
                                    {QStringLiteral("def"), QStringLiteral("abc")},
                                    {{QStringLiteral("abc"), 0, 3, true}, {QStringLiteral("def"), 3, 3, true}}},
                      PlacementCase{"overlapWithAnInvalidDiffDoesNotCount",
                                    QStringLiteral("abcdef"),
                                    {QStringLiteral("abcd"), QStringLiteral("cdef"), QStringLiteral("ef")},
                                    {{QStringLiteral("abcd"), 0, 4, true},
                                     {QStringLiteral("cdef"), 2, 4, false},
                                     {QStringLiteral("ef"), 4, 2, true}}},
                      PlacementCase{"caseMatters",
                                    QStringLiteral("Word"),
                                    {QStringLiteral("word")},
                                    {{QStringLiteral("word"), notFound, 0, false}}},
                      PlacementCase{"decomposedTextMatchesComposedDiff",
                                    QStringLiteral("a ") + decomposedCafe + QStringLiteral(" b"),
                                    {composedCafe + QStringLiteral(" b")},
                                    {{composedCafe + QStringLiteral(" b"), 2, 7, true}}},
                      PlacementCase{"composedTextMatchesDecomposedDiff",
                                    QStringLiteral("\U0001F600 ") + composedCafe,
                                    {decomposedCafe},
                                    {{decomposedCafe, 3, 4, true}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InlineDiffManagerTest, anEmptyLoadReportsTheClearingOnceAndKeepsTheDocumentAndText)
{
    // Calls the manager directly because load() would wipe the "cleared" line this test is about.
    manager.loadDiffs({}, documentId, QStringLiteral("text"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("cleared")});
    EXPECT_TRUE(manager.inlineDiffs().isEmpty());
    EXPECT_EQ(manager.activeDocumentId(), documentId);
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("text"));
}

TEST_F(InlineDiffManagerTest, acceptingMovesLaterRangesByTheUtf16Difference)
{
    // The ranges start as "ab" at 0, "q" at 3 and "yz" at 5, so the sorted list differs from the
    // load order and index 1 is "q".
    load({diff(QStringLiteral("ab"), QStringLiteral("abcdefg")), diff(QStringLiteral("yz"), QStringLiteral("YZ")),
          diff(QStringLiteral("q"), QStringLiteral("\U0001F600"))},
         QStringLiteral("ab q yz"));
    // A copy taken before any acceptance: the manager's own list loses an entry each time, so its
    // indexes move while these ids stay usable.
    const QList<InlineDiff> loaded = manager.inlineDiffs();
    manager.acceptDiff(loaded.at(0).id);
    // Two units became seven, a shift of 5: "q" goes from 3 to 8 and "yz" from 5 to 10.
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{8, 1}));
    EXPECT_EQ(manager.inlineDiffs().at(1).originalRange, (TextRange{10, 2}));

    // One character in place of one: the emoji takes two UTF-16 units, so what follows moves by one.
    manager.acceptDiff(loaded.at(1).id);
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("abcdefg \U0001F600 yz"));
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{11, 2}));
    manager.acceptDiff(loaded.at(2).id);
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("abcdefg \U0001F600 YZ"));
}

TEST_F(InlineDiffManagerTest, acceptingBesideANotFoundDiffLeavesItNotFoundAndNeverReportsTheClearing)
{
    load({diff(QStringLiteral("a"), QStringLiteral("AAA")), diff(QStringLiteral("missing"), QStringLiteral("m"))},
         QStringLiteral("a b"));
    // Accepting "a" lengthens the text by 2. That shift must not be added to the notFound
    // location, or the missing diff would seem to have a real place. As it stays in the list, the
    // list never empties and no "cleared" line follows.
    manager.acceptAll();
    ASSERT_EQ(manager.inlineDiffs().size(), 1);
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{notFound, 0}));
    EXPECT_EQ(calls, QStringList{QStringLiteral("applied a -> AAA b")});
}

TEST_F(InlineDiffManagerTest, acceptingAllAppliesTheLastRangeFirstAndReportsEachText)
{
    load({diff(QStringLiteral("one"), QStringLiteral("1")), diff(QStringLiteral("two"), QStringLiteral("22")),
          diff(QStringLiteral("three"), QStringLiteral("333"))},
         QStringLiteral("one two three"));
    // The ranges start at 0, 4 and 8 and every replacement is shorter than its original. Working
    // from the end leaves the earlier ranges correct at each step, and each reported text shows
    // one more replacement. The clearing comes once, after the last of them.
    manager.acceptAll();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("applied three -> one two 333"), QStringLiteral("applied two -> one 22 333"),
                           QStringLiteral("applied one -> 1 22 333"), QStringLiteral("cleared")}));
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("1 22 333"));
}

TEST_F(InlineDiffManagerTest, rejectingAllReportsInvalidDiffsTooThenClearsOnceAndKeepsTheDocument)
{
    load({diff(QStringLiteral("a"), QStringLiteral("b")), diff(QStringLiteral("zz"), QStringLiteral("y"))},
         QStringLiteral("a"));
    // "zz" occurs nowhere in the text, yet its rejection is reported like any other, so whoever
    // listens hears about each diff loaded. The order is that of the sorted list, with the
    // unplaced diff last.
    manager.rejectAll();
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("rejected a"), QStringLiteral("rejected zz"), QStringLiteral("cleared")}));
    EXPECT_EQ(manager.activeDocumentId(), documentId);
    EXPECT_TRUE(manager.inlineDiffs().isEmpty());
}

TEST_F(InlineDiffManagerTest, removingOrRejectingTheLastDiffAndUnknownIds)
{
    load({diff(QStringLiteral("a"), QStringLiteral("b")), diff(QStringLiteral("c"), QStringLiteral("d"))},
         QStringLiteral("a c"));
    const QList<InlineDiff> loaded = manager.inlineDiffs();
    // Ids that match no diff are ignored by all three calls: nothing is reported and, as the later
    // steps show, both loaded diffs are still there.
    manager.acceptDiff(QUuid::createUuid());
    manager.rejectDiff(QUuid::createUuid());
    manager.removeDiff(QUuid::createUuid());
    EXPECT_TRUE(calls.isEmpty());
    manager.rejectDiff(loaded.at(0).id);
    // Removing is silent about the diff itself, unlike rejecting, but emptying the list still
    // reports the clearing.
    manager.removeDiff(loaded.at(1).id);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("rejected a"), QStringLiteral("cleared")}));
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("a c"));
}

TEST_F(InlineDiffManagerTest, followingTheTextPlacesEveryDiffAgainSoAcceptKeepsTheTyping)
{
    load({diff(QStringLiteral("first"), QStringLiteral("1st")), diff(QStringLiteral("second"), QStringLiteral("2nd"))},
         QStringLiteral("first and second"));
    const QList<InlineDiff> loaded = manager.inlineDiffs();
    // The first diff moves from 0 to 14, the length of "Typed before. ". The second moves from 10
    // to 33: 14 for that prefix, 5 for "first" and 14 for " and more and ".
    const QString typed = QStringLiteral("Typed before. first and more and second, typed after");
    manager.followText(typed);
    // An id taken before the typing still names the same diff afterwards, so a caller need not
    // fetch it again after every keystroke.
    EXPECT_EQ(manager.inlineDiffs().at(0).id, loaded.at(0).id);
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{14, 5}));
    EXPECT_EQ(manager.inlineDiffs().at(1).originalRange, (TextRange{33, 6}));

    // The replacements go into the typed text, not the loaded one, so the words typed before,
    // between and after the diffs survive.
    manager.acceptAll();
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("Typed before. 1st and more and 2nd, typed after"));
    EXPECT_EQ(calls.last(), QStringLiteral("cleared"));
}

TEST_F(InlineDiffManagerTest, followingKeepsTheLoadOrderForOverlapsAndMarksVanishedDiffsNotFound)
{
    // At first "bc" is at 0, "ab" at 3 and "z" at 6, so nothing overlaps and all three are valid.
    load({diff(QStringLiteral("bc"), QStringLiteral("x")), diff(QStringLiteral("ab"), QStringLiteral("y")),
          diff(QStringLiteral("z"), QStringLiteral("w"))},
         QStringLiteral("bc ab z"));
    ASSERT_EQ(manager.validDiffs().size(), 3);
    // Typing makes the second diff overlap the first: the one loaded first keeps its place.
    manager.followText(QStringLiteral("abc"));
    // In "abc" the diff "ab" covers 0 to 2 and "bc" covers 1 to 3. The list is sorted by location,
    // so "ab" comes first, but validity goes by load order and "bc" wins. Sorting must therefore
    // not lose the order in which the diffs were loaded.
    const QList<InlineDiff> placed = manager.inlineDiffs();
    ASSERT_EQ(placed.size(), 3);
    EXPECT_EQ(placed.at(0).documentDiff.originalText, QStringLiteral("ab"));
    EXPECT_FALSE(placed.at(0).isValid);
    EXPECT_EQ(placed.at(1).documentDiff.originalText, QStringLiteral("bc"));
    EXPECT_EQ(placed.at(1).originalRange, (TextRange{1, 2}));
    EXPECT_TRUE(placed.at(1).isValid);
    EXPECT_EQ(placed.at(2).originalRange, (TextRange{notFound, 0}));

    // The text coming back makes them all valid again.
    manager.followText(QStringLiteral("bc ab z"));
    // Works only because diffs that lose their place stay in the list as invalid instead of being
    // dropped.
    EXPECT_EQ(manager.validDiffs().size(), 3);
}

TEST_F(InlineDiffManagerTest, anEqualTextChangesNothing)
{
    load({diff(QStringLiteral("a"), QStringLiteral("b"))}, QStringLiteral("a"));
    // The spies are made after the load, so its own change signals are not counted.
    QSignalSpy diffs(&manager, &InlineDiffManager::inlineDiffsChanged);
    QSignalSpy text(&manager, &InlineDiffManager::currentDocumentTextChanged);
    manager.followText(QStringLiteral("a"));
    // Typing that moves no range changes the text alone.
    manager.followText(QStringLiteral("a!"));
    // The counts cover both calls: the equal text emits neither signal, and "a!" leaves "a" at 0
    // with length 1, so it adds one text change and no diff change.
    EXPECT_EQ(diffs.count(), 0);
    EXPECT_EQ(text.count(), 1);
}

TEST_F(InlineDiffManagerTest, aShorterReplacementMovesLaterRangesBack)
{
    load({diff(QStringLiteral("cat"), QStringLiteral("dog")), diff(QStringLiteral("the"), QStringLiteral("a"))},
         QStringLiteral("the cat"));
    const QList<InlineDiff> loaded = manager.inlineDiffs();
    // Sorted by location, index 0 is "the" although "cat" was loaded first. Replacing 3 units with
    // 1 shifts by -2, which takes "cat" from 4 to 2.
    manager.acceptDiff(loaded.at(0).id);
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{2, 3}));
    manager.acceptDiff(loaded.at(1).id);
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("a dog"));
}

TEST_F(InlineDiffManagerTest, aDiffWhoseTextWasTypedAwayCannotBeAcceptedButCanBeRejected)
{
    load({diff(QStringLiteral("tail"), QStringLiteral("end"))}, QStringLiteral("head tail"));
    const QUuid id = manager.inlineDiffs().at(0).id;
    manager.followText(QStringLiteral("head tai"));
    // Without a valid range there is nothing to replace, so the call leaves text and list alone
    // and reports nothing.
    manager.acceptDiff(id);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(manager.currentDocumentText(), QStringLiteral("head tai"));
    ASSERT_EQ(manager.inlineDiffs().size(), 1);
    EXPECT_FALSE(manager.inlineDiffs().at(0).isValid);
    // Rejecting needs only the id, not a place in the text, so a stale diff can still be got rid
    // of.
    manager.rejectDiff(id);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("rejected tail"), QStringLiteral("cleared")}));
}

struct FollowCase
{
    const char *name;
    QString loaded;
    QString original;
    QString typed;
    // The range expected both after following from loaded to typed and after loading typed
    // directly.
    TextRange placed;
    friend void PrintTo(const FollowCase &c, std::ostream *out) { *out << c.name; }
};

class InlineDiffFollowing : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P(InlineDiffFollowing, placesTheDiffAtTheFirstOccurrenceOfTheTypedText)
{
    const FollowCase &c = GetParam();
    InlineDiffManager manager;
    manager.loadDiffs({diff(c.original, QStringLiteral("x"))}, documentId, c.loaded);
    // Passes the complete new text, not the edit. The manager already holds a range from the
    // loaded text here, and that range must not influence the outcome.
    manager.followText(c.typed);
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, c.placed);
    // Placing from scratch agrees.
    InlineDiffManager fresh;
    // A second manager that never saw the earlier text has to reach the same range, so any
    // shortcut taken while following must give what a full search gives.
    fresh.loadDiffs({diff(c.original, QStringLiteral("x"))}, documentId, c.typed);
    EXPECT_EQ(fresh.inlineDiffs().at(0).originalRange, c.placed);
}

// The first occurrence counts, even when the old one still exists. Typing "cat " into "a dog. the
// cat" moves the old match from 11 to 15, but the diff goes to the new one at 2. In "cat. the cat"
// the match joins old letters with a typed one, so looking at the typed characters alone would
// miss it. With "cart and cat" the first match is broken and the next, at 9, takes over.
INSTANTIATE_TEST_SUITE_P(Cases, InlineDiffFollowing,
                         ::testing::Values(FollowCase{"typingAfterKeepsIt",
                                                      QStringLiteral("cat dog"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("cat dogs"),
                                                      {0, 3}},
                                           FollowCase{"typingBeforeMovesIt",
                                                      QStringLiteral("a cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("a big cat"),
                                                      {6, 3}},
                                           FollowCase{"anEmojiBeforeMovesItByTwoUnits",
                                                      QStringLiteral("a cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("a \U0001F408 cat"),
                                                      {5, 3}},
                                           FollowCase{"typingAnEarlierOccurrenceTakesIt",
                                                      QStringLiteral("a dog. the cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("a cat dog. the cat"),
                                                      {2, 3}},
                                           FollowCase{"anOccurrenceMadeAcrossTheTypingIsFound",
                                                      QStringLiteral("ca. the cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("cat. the cat"),
                                                      {0, 3}},
                                           FollowCase{"typingInsideItFindsTheNextOne",
                                                      QStringLiteral("cat and cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("cart and cat"),
                                                      {9, 3}},
                                           FollowCase{"typingItAwayLosesIt",
                                                      QStringLiteral("the cat"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("the ca"),
                                                      {notFound, 0}},
                                           FollowCase{"typingAMissingTextFindsIt",
                                                      QStringLiteral("the ca"),
                                                      QStringLiteral("cat"),
                                                      QStringLiteral("the cat"),
                                                      {4, 3}},
                                           FollowCase{"aDecomposedTypingMatches",
                                                      QStringLiteral("caf"),
                                                      composedCafe,
                                                      QStringLiteral("cafe\u0301"),
                                                      {0, 5}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InlineDiffManagerTest, afterAnAcceptanceMadeAnEarlierOccurrenceTheNextTextIsSearchedWhole)
{
    load({diff(QStringLiteral("one"), QStringLiteral("two")), diff(QStringLiteral("two"), QStringLiteral("2"))},
         QStringLiteral("one then two"));
    // The text becomes "two then two", which puts a new "two" at 0, ahead of the one at 9 that the
    // remaining diff was placed on.
    manager.acceptDiff(manager.inlineDiffs().at(0).id);
    // The typing is only at the end. A search limited to the area around it would leave the diff
    // at 9, so after an acceptance the whole text has to be searched to find the one at 0.
    manager.followText(QStringLiteral("two then two!"));
    EXPECT_EQ(manager.inlineDiffs().at(0).originalRange, (TextRange{0, 3}));
}
} // namespace

namespace {
// Differs from diff() by the last argument, which makes the diff a rewrite of the whole document,
// placed by comparing the full text instead of searching in it.
DocumentDiff rewrite(const QString &original, const QString &modified)
{
    return DocumentDiff(QUuid::createUuid(), documentId, QStringLiteral("Notes"), original, modified,
                        QStringLiteral("Rewritten."), true);
}

// A whole-document rewrite stands over the whole text while that is the text it was made for, an empty one too,
// and goes invalid once the text changes: accepting it then could throw the change away.
TEST_F(InlineDiffManagerTest, aRewriteStandsOnlyOnTheTextItWasMadeFor)
{
    load({rewrite(QString(), QStringLiteral("# Plan"))}, QString());
    ASSERT_EQ(manager.validDiffs().size(), 1);
    // An ordinary diff with an empty original is never placed, as the placement cases show. A
    // rewrite of an empty document is valid with the empty range at 0, so a first text can be put
    // into it.
    EXPECT_EQ(manager.validDiffs().first().originalRange, (TextRange{0, 0}));
    manager.acceptDiff(manager.validDiffs().first().id);
    // The two spaces are right: the original text between them is empty.
    EXPECT_EQ(calls.first(), QStringLiteral("applied  -> # Plan"));

    load({rewrite(QStringLiteral("Old text."), QStringLiteral("New."))}, QStringLiteral("Old text."));
    EXPECT_EQ(manager.validDiffs().first().originalRange, (TextRange{0, 9}));
    manager.followText(QStringLiteral("Old text. Typed."));
    // "Old text." still occurs at 0 in the longer text, where an ordinary diff would be found. The
    // rewrite is invalid all the same, and is valid again once the text is back to exactly what it
    // was made for.
    EXPECT_TRUE(manager.validDiffs().isEmpty());
    manager.followText(QStringLiteral("Old text."));
    ASSERT_EQ(manager.validDiffs().size(), 1);

    // Held inside a longer text, the same words are no rewrite of it.
    load({rewrite(QStringLiteral("text"), QStringLiteral("x"))}, QStringLiteral("Old text."));
    EXPECT_TRUE(manager.validDiffs().isEmpty());
}
} // namespace
