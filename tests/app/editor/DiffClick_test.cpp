#include "app/editor/FolivoTextView.h"

#include "ViewPoints.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {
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
    const InlineDiff diff = diffOver(text, {5, 3});
    FolivoTextView view;
    view.resize(600, 300);
    view.show();
    view.setDocumentText(text);
    view.setInlineDiffs({diff});
    view.select({0, 0});
    QList<QUuid> clicked;
    QObject::connect(&view, &FolivoTextView::diffClicked, [&clicked](const InlineDiff &d) { clicked.append(d.id); });
    QSignalSpy deselected(&view, &FolivoTextView::deselectImagesRequested);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      ViewPoints::characterCentre(view, GetParam().clicked));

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
} // namespace
