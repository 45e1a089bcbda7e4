/*
 * Tests the cutting of text into user-perceived characters, where positions are UTF-16 code units
 * but counts and steps are whole characters. A table fixes the expected counts by hand, and random
 * texts then hold count() against split(). The later tests check that isBoundary(), advance() and
 * retreat() agree on one list of positions, and that holdsAt() finds a marker in the list split()
 * returns.
 */
#include "platform/Graphemes.h"

#include "support/TestSupport.h"

#include <QRandomGenerator>

namespace {
// Two regional indicators, each a surrogate pair: four code units that make one character. The
// lone indicator below takes two units and is a character by itself when it has no partner.
const QString flag = QStringLiteral("🇩🇪");
const QString regionalIndicator = QStringLiteral("🇫");

QString repeated(const QString &piece, int times) {
  QString text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}
} // namespace

TEST(Graphemes, CountsUserPerceivedCharacters) {
  // Indicators pair from the left of their run, whatever pieces the text was built from. In "odd
  // run after an emoji" the lone indicator pairs with the first half of the flag and leaves the
  // second half alone: emoji, pair, single, so 3. A control character takes no combining mark, so
  // "a", line feed, mark and "x" count as 4. A ZWJ always extends what precedes it, but joins the
  // next character only between pictographs: "a", shape with ZWJ, emoji and "b" give 4.
  const struct {
    const char *name;
    QString text;
    qsizetype expected;
  } cases[] = {
      {"empty", QString(), 0},
      {"plain letters", QStringLiteral("abc"), 3},
      {"CRLF is one character, a lone CR another",
       QStringLiteral("a\r\nb\r\r\n"), 5},
      {"latin letters with accents", QStringLiteral("café naïve Zürich"), 17},
      {"combining mark after a plain letter", QStringLiteral("e\u0301x"), 2},
      {"long run of combining marks",
       QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 500) + u'b', 2},
      {"combining marks at the start", repeated(QStringLiteral("\u0301"), 3),
       1},
      {"one flag", flag, 1},
      {"even run of indicators", repeated(flag, 3), 3},
      {"odd run of indicators", repeated(flag, 3) + regionalIndicator, 4},
      {"lone indicator", regionalIndicator, 1},
      {"lone indicator between letters",
       QStringLiteral("a") + regionalIndicator + u'b', 3},
      {"flags after an emoji", QStringLiteral("👧") + flag + flag, 3},
      {"odd run after an emoji", QStringLiteral("👧") + regionalIndicator + flag,
       3},
      {"two runs split by a letter", flag + regionalIndicator + u'x' + flag, 4},
      {"ZWJ family", QStringLiteral("👨‍👩‍👧"), 1},
      {"ZWJ sequences side by side",
       repeated(QStringLiteral("👨‍👩‍👧"), 4), 4},
      {"skin tone modifier", QStringLiteral("👍🏽x"), 2},
      {"CJK", QStringLiteral("東京"), 2},
      {"Greek, Cyrillic and kana", QStringLiteral("Ελλάδα русский かなカナ"), 19},
      {"combining mark after CJK", QStringLiteral("東\u0301京"), 2},
      {"combining mark after Cyrillic", QStringLiteral("и\u0306к"), 2},
      {"kana with a combining sound mark", QStringLiteral("か\u3099き"), 2},
      {"emoji between CJK", QStringLiteral("東👨‍👩‍👧京🇩🇪"), 4},
      {"Hangul syllable and a trailing jamo", QStringLiteral("가\u11A8나"), 2},
      {"Hangul syllables side by side", QStringLiteral("한국어 글"), 5},
      {"leading jamo before a syllable", QStringLiteral("\u1100가a"), 2},
      {"vowel jamo after a syllable", QStringLiteral("가\u1161a"), 2},
      {"pictograph between letters", QStringLiteral("a😀b"), 3},
      {"pictographs side by side", QStringLiteral("😀😀"), 2},
      {"pictograph at the ends", QStringLiteral("😀x😀"), 3},
      {"pictograph with a variation selector", QStringLiteral("😀\uFE0Fx"), 2},
      {"pictograph after a ZWJ", QStringLiteral("👨\u200D😀x"), 2},
      {"pictograph after a prepended mark", QStringLiteral("\u0600😀x"), 2},
      {"skin tone modifier after a letter", QStringLiteral("a🏽b"), 2},
      {"ZWJ sequence between letters", QStringLiteral("a👨‍👩‍👧b"), 3},
      {"ZWJ sequence ending in a ZWJ", QStringLiteral("a👨\u200Db"), 3},
      {"ZWJ after a shape that does not join", QStringLiteral("a🜁\u200D😀b"), 4},
      {"ZWJ before a shape that does not join", QStringLiteral("a👍\u200D🜁b"), 4},
      {"flag between letters", QStringLiteral("a🇩🇪b🇫🇷🇩🇪c"), 6},
      {"combining mark after a line feed", QStringLiteral("a\n\u0301x"), 4},
      {"combining mark after a soft hyphen", QStringLiteral("a\u00AD\u0301b"), 4},
      {"combining mark after a C1 control", QStringLiteral("\u0085\u0301"), 2},
      {"combining marks after an accented letter",
       QStringLiteral("é\u0301\u036Fx"), 2},
      {"combining mark after a flag", QStringLiteral("a🇩🇪\u0301x"), 3},
      {"combining mark after an emoji", QStringLiteral("a😀\u0301x"), 3},
      {"emoji and flags side by side",
       QStringLiteral("a😀🇩🇪🇫🇷👨‍👩‍👧🇩b"), 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Graphemes::count(c.text), c.expected);
  }
}

TEST(Graphemes, CountsAsManyAsTheBoundaryRulesSplit) {
  // Texts made of pieces that join, extend, prepend or pair, and of the plain
  // ones the count takes by length: the count's short cuts must agree with
  // the boundary rules everywhere.
  const QStringList pieces = {
      QStringLiteral("a"),  QStringLiteral(" "),      QStringLiteral("é"),
      QStringLiteral("\u0301"), QStringLiteral("東"), QStringLiteral("가"),
      QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\u11A8"),
      QStringLiteral("😀"), QStringLiteral("🏽"),     QStringLiteral("\uFE0F"),
      QStringLiteral("\u200D"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇩"),
      QStringLiteral("α"),
      QStringLiteral("\u0600"), QStringLiteral("🪐"),      QStringLiteral("🇩🇪"),
      QStringLiteral("👍"), QStringLiteral("🜁"),      QStringLiteral("🟠"),
      QStringLiteral("\n"), QStringLiteral("\u0085"), QStringLiteral("\u00AD"),
      QStringLiteral("\u036F"), QStringLiteral("\u0370"), QStringLiteral("\r"),
  };
  // The fixed seed produces the same texts in every run, so a mismatch can be reproduced.
  QRandomGenerator random(5);
  for (int i = 0; i < 3000; ++i) {
    QString text;
    // The upper bound is exclusive, so a text has one to nine pieces. The empty text is left to
    // the table above.
    for (int n = int(random.bounded(1, 10)); n > 0; --n)
      text += pieces.at(int(random.bounded(pieces.size())));
    // Stops at the first text on which the two disagree and prints it, since the loop index alone
    // wouldn't tell which pieces were drawn.
    ASSERT_EQ(Graphemes::count(text), Graphemes::split(text).size())
        << text.toStdString();
  }
}

TEST(Graphemes, StepsAndBoundariesPairIndicatorsFromTheStartOfTheirRun) {
  // Three flags and a lone indicator: boundaries every four code units, the
  // last one two units on.
  const QString text =
      QStringLiteral("x") + repeated(flag, 3) + regionalIndicator + u'y';
  // "x" takes unit 0, the flags start at 1, 5 and 9, the lone indicator at 13 and "y" at 15, and
  // 16 is the end. Position 3 falls between the two halves of the first flag: looking only at its
  // neighbours, it resembles position 5, which is a boundary. Only counting indicators back to the
  // start of the run tells them apart.
  const QList<qsizetype> boundaries{0, 1, 5, 9, 13, 15, 16};
  for (qsizetype position = 0; position <= text.size(); ++position) {
    SCOPED_TRACE(position);
    EXPECT_EQ(Graphemes::isBoundary(text, position),
              boundaries.contains(position));
  }
  // Both directions walk the same list. Two steps forward from 0 reach 5, and two steps back from
  // 16 reach 13; zero steps stay in place and six cross the whole text.
  for (int steps = 0; steps < boundaries.size(); ++steps) {
    SCOPED_TRACE(steps);
    EXPECT_EQ(Graphemes::advance(text, 0, steps), boundaries[steps]);
    EXPECT_EQ(Graphemes::retreat(text, text.size(), steps),
              boundaries[boundaries.size() - 1 - steps]);
  }
  // More steps than there are characters stop at the end of the text, or at its start when going
  // back.
  EXPECT_EQ(Graphemes::advance(text, 0, 100), text.size());
  EXPECT_EQ(Graphemes::retreat(text, text.size(), 100), 0);
}

TEST(Graphemes, NeverCutsASurrogatePairBesideAScriptThatIsShaped) {
  // An emoji before Devanagari: Qt's own boundaries would cut the emoji's two
  // code units apart.
  const QString text = QStringLiteral("😀 नमस्ते");
  EXPECT_EQ(Graphemes::split(text).first(), QStringLiteral("😀"));
  // The emoji fills units 0 and 1, so position 1 lies inside its surrogate pair.
  EXPECT_FALSE(Graphemes::isBoundary(text, 1));
  EXPECT_EQ(Graphemes::advance(text, 0, 1), 2);
  // From 3, the start of the Devanagari word, one step back crosses the space to 2 and the next
  // crosses the whole emoji to 0.
  EXPECT_EQ(Graphemes::retreat(text, 3, 2), 0);
  EXPECT_EQ(Graphemes::count(text), Graphemes::split(text).size());
}

TEST(Graphemes, SplitsIntoCharactersAndFindsMarkersAmongThem) {
  const QStringList characters =
      Graphemes::split(QStringLiteral("*e\u0301") + QStringLiteral("👧") + flag + QStringLiteral("\r\n*"));
  // Six entries: the accent stays with its "e", and the line break is one character, which puts
  // the closing "*" at index 5. The holdsAt() calls below use these indexes, not code units.
  EXPECT_EQ(characters, (QStringList{QStringLiteral("*"), QStringLiteral("e\u0301"), QStringLiteral("👧"), flag,
                                     QStringLiteral("\r\n"), QStringLiteral("*")}));
  EXPECT_TRUE(Graphemes::split(QString()).isEmpty());
  EXPECT_TRUE(Graphemes::holdsAt(characters, 5, {QStringLiteral("*")}));
  // A marker may span several characters, compared one by one: the emoji at index 2 and the flag
  // at index 3.
  EXPECT_TRUE(Graphemes::holdsAt(characters, 2, {QStringLiteral("👧"), flag}));
  EXPECT_FALSE(Graphemes::holdsAt(characters, 1, {QStringLiteral("e")})); // the letter carries a mark
  // The second "*" would have to be at index 6, past the end, so the answer is no instead of a
  // read beyond the list.
  EXPECT_FALSE(Graphemes::holdsAt(characters, 5, {QStringLiteral("*"), QStringLiteral("*")}));
  // A negative index is likewise answered with no, so a caller may ask about the place before the
  // first character.
  EXPECT_FALSE(Graphemes::holdsAt(characters, -1, {QStringLiteral("*")}));
}
