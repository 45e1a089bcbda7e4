/*
 * Checks that a click on text covered by an inline diff reports that diff instead of moving the
 * caret, and that the strike-out follows the list of diffs given to the view. The click test sends
 * a mouse click to the viewport and reads signals and selection, while the marks test reads the
 * character formats in the document. In both, the text is set before the diffs, whose ranges are
 * offsets into it.
 */
#include "app/editor/FolivoTextView.h"

#include "ViewPoints.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

namespace {
// Takes the original from the text at the range, so the diff and the text it is laid over agree by
// construction.
InlineDiff diffOver(const QString &text, const TextRange &range)
{
    const QString original = text.mid(range.location, range.length);
    return InlineDiff(QUuid::createUuid(),
                      DocumentDiff(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Doc"), original,
                                   QStringLiteral("new"), QStringLiteral("Better.")),
                      range, true);
}

struct ClickCase
{
    const char *name;
    /// The character clicked.
    qint64 clicked;
    bool reportsTheDiff;
    friend void PrintTo(const ClickCase &c, std::ostream *out) { *out << c.name; }
};

class DiffClick : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(DiffClick, OnTheStruckTextReportsTheDiffAndLeavesTheCaret)
{
    const QString text = QStringLiteral("keep old words");
    // Covers "old", the characters 5 to 7. The cases click character 6, inside it, and character
    // 10, in "words".
    const InlineDiff diff = diffOver(text, {5, 3});
    FolivoTextView view;
    view.resize(600, 300);
    view.show();
    view.setDocumentText(text);
    view.setInlineDiffs({diff});
    // Puts the caret where neither click lands, so that a caret moved by the click can be told
    // from one left alone. The spy below starts after this call and counts only what the click
    // causes.
    view.select({0, 0});
    QList<QUuid> clicked;
    QObject::connect(&view, &FolivoTextView::diffClicked, [&clicked](const InlineDiff &d) { clicked.append(d.id); });
    QSignalSpy deselected(&view, &FolivoTextView::deselectImagesRequested);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      ViewPoints::characterCentre(view, GetParam().clicked));

    // Expected for both cases: a click on a diff still asks for images to be deselected.
    EXPECT_EQ(deselected.size(), 1);
    if (GetParam().reportsTheDiff) {
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked.first(), diff.id);
        EXPECT_EQ(view.selection(), (TextRange{0, 0}));
    } else {
        EXPECT_TRUE(clicked.isEmpty());
        EXPECT_NE(view.selection(), (TextRange{0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(, DiffClick,
                         ::testing::Values(ClickCase{"onTheDiff", 6, true}, ClickCase{"besideTheDiff", 10, false}),
                         [](const auto &info) { return std::string(info.param.name); });

bool struckAt(FolivoTextView &view, qint64 position)
{
    // charFormat() describes the character before the cursor, so the cursor goes one further: to
    // read character 6 it stands at 7.
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position + 1));
    return cursor.charFormat().fontStrikeOut();
}

TEST(DiffMarks, followTheDiffsAsTheyMoveComeAndGoInALongText)
{
    // Paragraphs apart, so that restyling one diff's stretch cannot restyle another's.
    const QString filler = QStringLiteral("Plain words here.\n\n").repeated(40);
    const QString text = QStringLiteral("first old\n\n") + filler + QStringLiteral("second old\n\n") + filler
                         + QStringLiteral("third old");
    const qint64 first = text.indexOf(QStringLiteral("first"));
    const qint64 second = text.indexOf(QStringLiteral("second"));
    const qint64 third = text.indexOf(QStringLiteral("third"));
    FolivoTextView view;
    view.resize(600, 300);
    view.show();
    view.setDocumentText(text);
    InlineDiff a = diffOver(text, {first + 6, 3});
    const InlineDiff b = diffOver(text, {second, 6});
    view.setInlineDiffs({a, b});
    EXPECT_TRUE(struckAt(view, first + 6));
    EXPECT_TRUE(struckAt(view, second));
    EXPECT_FALSE(struckAt(view, first));
    EXPECT_FALSE(struckAt(view, third + 6));

    // One diff moves to another "old", one goes, one comes.
    a.originalRange = {third + 6, 3};
    const InlineDiff c = diffOver(text, {first, 5});
    // The new list replaces the old one whole: b goes because it is missing, and a keeps its id
    // but has another range. The checks cover both the places left and the places taken, as a
    // stale strike-out would remain at the former.
    view.setInlineDiffs({c, a});
    EXPECT_FALSE(struckAt(view, first + 6));
    EXPECT_TRUE(struckAt(view, first));
    EXPECT_FALSE(struckAt(view, second));
    EXPECT_TRUE(struckAt(view, third + 6));
}
} // namespace
