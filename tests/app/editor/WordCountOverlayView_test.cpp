/*
 * Checks the clickable badge together with the settings it keeps its measure in. Badges made by
 * badge() share one UserDefaults on a file in a temporary folder; click() sends them mouse clicks,
 * and the tests read both the badge's text and the stored value. A click stores the next measure
 * and the badges over the same settings follow it. The last tests cover new counts and a shadow
 * that depends on the palette.
 */
#include "app/editor/WordCountOverlayView.h"

#include "platform/UserDefaults.h"

#include "support/TestSupport.h"

#include <QGraphicsDropShadowEffect>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The tests read and write the setting directly, so this must be the key the badge itself uses.
const QString key = QStringLiteral("wordCountDisplayMode");
// The three numbers differ, so the text alone shows which measure is in use.
const WordCounts someCounts{.wordCount = 1234, .characterCount = 5678, .pageCount = 5};

class WordCountOverlayViewTest : public ::testing::Test
{
protected:
    /// A badge over the test's defaults, sized and on screen so that it can be clicked.
    std::unique_ptr<WordCountOverlayView> badge()
    {
        auto view = std::make_unique<WordCountOverlayView>(defaults);
        // Without a fixed locale the grouping in "1,234" would depend on the machine.
        view->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        view->setCounts(someCounts);
        view->resize(view->sizeHint());
        view->show();
        return view;
    }

    // A null point stands for the centre. QPoint(0, 0) is null too, so the very corner cannot be
    // clicked through this helper.
    static void click(WordCountOverlayView &view, QPoint at = {})
    {
        QTest::mouseClick(&view, Qt::LeftButton, {}, at.isNull() ? view.rect().center() : at);
    }

    // Declared before the defaults, whose path comes from it. It is therefore destroyed after
    // them, and the folder is removed last.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(WordCountOverlayViewTest, ShowsWordsUntilAMeasureIsChosen)
{
    const auto view = badge();

    EXPECT_EQ(view->text(), QStringLiteral("1,234 words"));
    // Showing the fallback must not store it; only a choice does.
    EXPECT_FALSE(defaults.contains(key));
}

TEST_F(WordCountOverlayViewTest, ClicksCycleTheMeasureAndStoreIt)
{
    const auto view = badge();
    const struct
    {
        QString stored;
        QString text;
    } steps[] = {
        {QStringLiteral("characters"), QStringLiteral("5,678 chars")},
        {QStringLiteral("pages"), QStringLiteral("5 pages")},
        {QStringLiteral("words"), QStringLiteral("1,234 words")},
    };
    for (const auto &step : steps) {
        click(*view);
        EXPECT_EQ(defaults.stringValue(key), step.stored);
        EXPECT_EQ(view->text(), step.text);
    }
}

TEST_F(WordCountOverlayViewTest, TheChosenMeasureOutlivesTheBadge)
{
    // The temporary badge is gone at the end of this statement, so only the settings can carry the
    // choice on.
    click(*badge());
    defaults.sync();

    // A second store on the same file shows that the measure was written out and not just held in
    // memory.
    UserDefaults reread(defaults.filePath());
    WordCountOverlayView view(reread);
    view.setCounts({.characterCount = 1});
    EXPECT_EQ(view.text(), QStringLiteral("1 chars"));
}

TEST_F(WordCountOverlayViewTest, AnUnknownStoredMeasureShowsWordsAndMovesOnToCharacters)
{
    // Set before the badge is built, so that it starts from the unknown value.
    defaults.setValue(key, QStringLiteral("sentences"));
    const auto view = badge();
    EXPECT_EQ(view->text(), QStringLiteral("1,234 words"));

    click(*view);

    EXPECT_EQ(defaults.stringValue(key), QStringLiteral("characters"));
    EXPECT_EQ(view->text(), QStringLiteral("5,678 chars"));
}

TEST_F(WordCountOverlayViewTest, AClickBesideTheCapsuleChangesNothing)
{
    const auto view = badge();

    // This point is inside the widget but outside the capsule drawn in it, so the badge gets the
    // click and has to ignore it.
    click(*view, {2, 2});

    EXPECT_FALSE(defaults.contains(key));
    EXPECT_EQ(view->text(), QStringLiteral("1,234 words"));
}

TEST_F(WordCountOverlayViewTest, EveryBadgeFollowsAMeasureChosenElsewhere)
{
    const auto clicked = badge();
    const auto other = badge();

    click(*clicked);
    EXPECT_EQ(other->text(), QStringLiteral("5,678 chars"));

    // No event loop runs between this and the checks, so the badges must follow within the call.
    defaults.setValue(key, QStringLiteral("pages"));
    EXPECT_EQ(clicked->text(), QStringLiteral("5 pages"));
    EXPECT_EQ(other->text(), QStringLiteral("5 pages"));

    defaults.remove(key);
    EXPECT_EQ(other->text(), QStringLiteral("1,234 words"));
}

TEST_F(WordCountOverlayViewTest, NewCountsAndSelectionsUpdateTheText)
{
    const auto view = badge();

    view->setCounts({.wordCount = 1500, .selectionWordCount = 12, .selectionCharacterCount = 60});
    EXPECT_EQ(view->text(), QStringLiteral("12 / 1,500 words"));

    // The new counts replace the old ones entirely, so the selection disappears from the text.
    view->setCounts({.wordCount = 1});
    EXPECT_EQ(view->text(), QStringLiteral("1 word"));
}

// The third case goes back to dark, which shows that the shadow follows each palette change and
// not just the first.
TEST_F(WordCountOverlayViewTest, TheShadowIsStrongerOverADarkPalette)
{
    const auto view = badge();
    const auto shadowAlpha = [&] {
        return qobject_cast<QGraphicsDropShadowEffect *>(view->graphicsEffect())->color().alphaF();
    };
    const struct
    {
        const char *name;
        QColor window;
        qreal opacity;
    } cases[] = {
        {"dark", QColor(30, 30, 30), 0.3},
        {"light", QColor(240, 240, 240), 0.1},
        {"dark again", QColor(Qt::black), 0.3},
    };
    for (const auto &c : cases) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, c.window);
        view->setPalette(palette);
        EXPECT_DOUBLE_EQ(view->shadowOpacity(), c.opacity) << c.name;
        // The colour may hold its alpha more coarsely than a double, so one 8-bit step is allowed.
        EXPECT_NEAR(shadowAlpha(), c.opacity, 1.0 / 255) << c.name;
    }
}
} // namespace
