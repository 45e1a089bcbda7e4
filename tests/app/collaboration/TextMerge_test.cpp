#include "app/collaboration/TextMerge.h"

#include "support/TestSupport.h"

namespace {
struct MergeCase
{
    const char *name;
    QString base;
    QString mine;
    QString theirs;
    QString merged;
};

class TextMergeTest : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(TextMergeTest, KeepsEveryonesWords)
{
    const MergeCase &row = GetParam();
    EXPECT_EQ(mergeThreeWay(row.base, row.mine, row.theirs), row.merged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextMergeTest,
    ::testing::Values(
        MergeCase{"disjoint_paragraphs", "One.\n\nTwo.", "One, mine.\n\nTwo.", "One.\n\nTwo, theirs.",
                  "One, mine.\n\nTwo, theirs."},
        MergeCase{"disjoint_insert_and_delete", "alpha beta gamma", "alpha beta gamma delta", "beta gamma",
                  "beta gamma delta"},
        MergeCase{"overlapping_theirs_then_mine", "The cat sat.", "The dog sat.", "The bird sat.", "The bird dog sat."},
        MergeCase{"both_changed_a_number_both_kept", "Price: 120 a month", "Price: 125 a month", "Price: 150 a month",
                  "Price: 150 125 a month"},
        MergeCase{"both_changed_a_word_sharing_letters_both_kept", "Meet on Monday at noon", "Meet on Friday at noon",
                  "Meet on Tuesday at noon", "Meet on Tuesday Friday at noon"},
        MergeCase{"both_changed_a_line_both_kept", "first line\nsecond line\nthird line",
                  "first line\nsecond row changed\nthird line", "first line\nsecond entry\nthird line",
                  "first line\nsecond entry row changed\nthird line"},
        MergeCase{"both_replaced_a_line_theirs_then_mine", "one\ntwo three\nfour", "one\nmy line\nfour",
                  "one\ntheir line\nfour", "one\ntheir line my line\nfour"},
        MergeCase{"both_replaced_lines_apart_by_a_line_feed", "one\ntwo\nthree\nfour", "one\nmine\nfour",
                  "one\nmore\nof theirs\nfour", "one\nmore\nof theirs\nmine\nfour"},
        MergeCase{"insertion_beginning_like_the_next_word_stays_whole", "of a pencil", "of atlas a pencil",
                  "in the pencil", "in the atlas pencil"},
        MergeCase{"same_insertion_point_theirs_then_mine", "a b", "a M b", "a T b", "a T M b"},
        MergeCase{"edit_meeting_a_deletion_at_its_edge", "a b c", "a b X", "a c", "a X"},
        MergeCase{"their_insertion_where_my_deletion_starts", "a b c", "a c", "a X b c", "a X c"},
        MergeCase{"my_insertion_where_their_deletion_starts", "a b c", "a X b c", "a c", "a X c"},
        MergeCase{"their_insertion_where_my_replacement_starts", "a b c", "a Y c", "a X b c", "a X Y c"},
        MergeCase{"both_made_the_same_change", "Hello", "Hello!", "Hello!", "Hello!"},
        MergeCase{"my_insertion_extends_theirs", "Plan.", "Plan. X Y", "Plan. X", "Plan. X Y"},
        MergeCase{"their_insertion_extends_mine", "Plan.", "Plan. X", "Plan. X Y", "Plan. X Y"},
        MergeCase{"my_insertion_extends_theirs_at_its_start", "One. Two.", "One. Y X Two.", "One. X Two.",
                  "One. Y X Two."},
        MergeCase{"own_echo_changes_nothing", "Hello", "Hello, all", "Hello", "Hello, all"},
        MergeCase{"only_theirs_changed", "Hello", "Hello", "Hello, all", "Hello, all"},
        MergeCase{"theirs_emptied_the_text_my_words_kept", "Some words", "Some more words", "", "more "},
        MergeCase{"their_insertion_extends_my_earlier_state_of_it", "A B", "A xy B", "A xyz B", "A xyz B"},
        MergeCase{"my_insertion_extends_their_earlier_state_in_repeated_words", "left on the chairs",
                  "left on the the chairs", "left onhe the chairs", "left on the the chairs"},
        MergeCase{"my_deletion_moved_off_their_change_in_repeated_words", "a b b c", "a b c", "a b x c", "a x c"},
        MergeCase{"my_deletion_beside_their_insertion", "the sound of a pencil on paper", "the sound on paper",
                  "the sound of a pencil by on paper", "the sound by on paper"},
        MergeCase{"their_deletion_around_my_insertion_keeps_it_apart", "on paper.\n\nBy noon",
                  "on paper.\n\nputs By noon", "on paper.", "on paper.\n\nputs "},
        MergeCase{"whole_characters_kept", "a\u00E9b c", "a\u00E9\u0301b c", "a\u00E9b cd", "a\u00E9\u0301b cd"},
        MergeCase{"emoji_not_split", "x\U0001F600y z", "x\U0001F600\U0001F601y z", "x\U0001F600y Z",
                  "x\U0001F600\U0001F601y Z"},
        MergeCase{"word_with_emoji_both_changed_both_kept", "x\U0001F600y", "x\U0001F600\U0001F601y", "X\U0001F600y",
                  "X\U0001F600y x\U0001F600\U0001F601y"}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

// My "b c" made "X" meets their removal of "c d", and their "Y" lies within my removal of "e f": the two places share
// only the space between "d" and "e", so each is merged apart, in its place (the spacing is not what is checked).
TEST(TextMergeWordsTest, PlacesThatShareOnlyWhiteSpaceStayInTheirOrder)
{
    const std::optional<QString> merged = mergeThreeWay("a b c d e f g", "a X d g", "a b e Y f g");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->split(u' ', Qt::SkipEmptyParts), QStringList({"a", "X", "Y", "g"}));
}

// Changes are compared by lines, then within small changed blocks by words: a block past the characters' budget
// is one change, and texts past the lines' budget are not merged at all (the caller keeps both).
TEST(TextMergeBudgetTest, ALargeBlockIsOneChangeAndTooManyLinesAreNotMerged)
{
    const MergeBudget budget{6, 8};
    EXPECT_EQ(mergeThreeWay("a\nshort\nz\n", "a\nshorts\nz\n", "a\nshort\nz!\n", budget),
              QStringLiteral("a\nshorts\nz!\n"));
    // Both change the long line: taken whole, my change replaces all its words and meets theirs as one; their new
    // word comes first, then my line.
    EXPECT_EQ(mergeThreeWay("a\nlong line here\nz\n", "a\nLong line herE\nz\n", "a\nlong line! here\nz\n", budget),
              QStringLiteral("a\nline! Long line herE\nz\n"));
    EXPECT_EQ(mergeThreeWay("a\nb\nc\nd\n", "a\nB\nc\nd\n", "1\n2\n3\n4\n", budget), std::nullopt);
    EXPECT_EQ(mergeThreeWay("a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nc\nd\n", budget), QStringLiteral("a\nB\nc\nd\n"));
}
} // namespace
