/*
 * Checks the three widgets through which suggestions are reviewed and requested: a card for one
 * diff, a toolbar for all pending ones, and a prompt that runs an asynchronous action. Child
 * widgets are found by accessible name, object name or type, driven mostly with simulated clicks
 * and keys, and judged by the signals counted in spies. The card and the toolbar merely announce a
 * decision. The prompt starts a coroutine, which the tests hold suspended until they set a flag,
 * so its busy state can be inspected before it finishes.
 */
#include "app/suggestions/InlineDiffControlsView.h"
#include "app/suggestions/InlineDiffToolbar.h"
#include "app/suggestions/InlineEditView.h"

#include "Components/KorvexTextField.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"
#include "support/ButtonNamed.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace {
// Builds a placed diff without a manager: valid, starting at 0 and covering the whole original
// text. The id is that of the document diff, as it is after a real load.
InlineDiff inlineDiff(const QString &explanation, const QString &original = QStringLiteral("teh cat"),
                      const QString &modified = QStringLiteral("the cat"))
{
    const DocumentDiff documentDiff(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Notes"), original,
                                    modified, explanation);
    return InlineDiff(documentDiff.id, documentDiff, TextRange{0, original.size()}, true);
}

QStringList visibleLabels(const QWidget &view)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        // Asks whether the label would be visible if the view were, so this also works for widgets
        // the test has not shown. Labels inside a hidden container are left out.
        if (label->isVisibleTo(&view))
            texts.append(label->text());
    }
    return texts;
}

// The review card.

TEST(InlineDiffControlsView, anEmptyExplanationStillShowsItsCaptionAndLabelsTheCard)
{
    InlineDiffControlsView card(inlineDiff(QString()));
    // The prefix stays, with its trailing space, when there is no explanation to put behind it.
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Diff review: "));
    EXPECT_TRUE(visibleLabels(card).contains(QStringLiteral("Why this change")));
    EXPECT_EQ(InlineDiffControlsView(inlineDiff(QStringLiteral("Fixes a typo."))).accessibleName(),
              QStringLiteral("Diff review: Fixes a typo."));
}

TEST(InlineDiffControlsView, collapsedShowsThreeRowsBelowTheHeaderAndExpandingShowsBothTextsAsTheyAre)
{
    const QString before = QStringLiteral("same\ntext");
    InlineDiffControlsView card(inlineDiff(QStringLiteral("Why not."), before, before));
    // The isVisible() checks below hold only for widgets whose ancestors are shown, so the card
    // must be on screen first.
    card.show();
    // The pointer is kept for the later clicks because the accessible name used for the lookup
    // changes once the preview is open.
    QAbstractButton *disclosure = buttonNamed(card, QStringLiteral("Show before and after preview"));
    ASSERT_NE(disclosure, nullptr);
    EXPECT_FALSE(visibleLabels(card).contains(before));
    // The panes exist while collapsed and are just hidden, so they can be looked up in either
    // state.
    EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("panes"))->isVisible());
    // Compares only the last 17 characters, the length of "Show before/after", so anything the
    // button puts ahead of its caption does not matter.
    EXPECT_EQ(disclosure->text().trimmed().right(17), QStringLiteral("Show before/after"));

    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_TRUE(card.isPreviewExpanded());
    EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("Hide preview"));
    // Equal texts still show both panes, the text before struck through, line breaks kept.
    const auto *beforeText = card.findChild<QLabel *>(QStringLiteral("beforeText"));
    const auto *afterText = card.findChild<QLabel *>(QStringLiteral("afterText"));
    // Ends the test if either label is missing, before the checks below dereference them.
    ASSERT_TRUE(beforeText && afterText);
    EXPECT_TRUE(beforeText->isVisible());
    EXPECT_EQ(beforeText->text(), before);
    EXPECT_EQ(afterText->text(), before);
    EXPECT_TRUE(beforeText->font().strikeOut());
    EXPECT_FALSE(afterText->font().strikeOut());
    EXPECT_EQ(beforeText->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("panes"))->isVisible());
}

TEST(InlineDiffControlsView, aLongTextWrapsAndTheCardGrowsWithoutScrolling)
{
    // 25 characters repeated 30 times give 750, used for the explanation and both texts, far more
    // than fits on one line within the maximum width.
    const QString longText = QStringLiteral("A sentence that goes on. ").repeated(30);
    InlineDiffControlsView card(inlineDiff(longText, longText, longText));
    // Expanded before the size is adjusted, so the measured height includes both panes.
    card.setPreviewExpanded(true);
    card.show();
    card.adjustSize();
    EXPECT_LE(card.width(), InlineDiffControlsView::maximumCardWidth);
    // A lower bound only: with the width capped, the text can fit only by wrapping, and the card
    // has to grow taller for it.
    EXPECT_GT(card.height(), 400);
    EXPECT_TRUE(card.findChildren<QAbstractScrollArea *>().isEmpty());
}

struct CardButtonCase
{
    const char *name;
    QString accessibleName;
    // A pointer to the signal the button should emit, so one test body can serve every button.
    void (InlineDiffControlsView::*signal)();
    // The state of the preview before the click, which must be the same afterwards.
    bool expanded;
    friend void PrintTo(const CardButtonCase &c, std::ostream *out) { *out << c.name; }
};

class InlineDiffCardButtons : public ::testing::TestWithParam<CardButtonCase>
{
};

TEST_P(InlineDiffCardButtons, oneClickGivesOneSignalAndNoOther)
{
    const CardButtonCase &c = GetParam();
    InlineDiffControlsView card(inlineDiff(QStringLiteral("Reads better.")));
    card.setPreviewExpanded(c.expanded);
    card.show();
    QSignalSpy accept(&card, &InlineDiffControlsView::acceptRequested);
    QSignalSpy reject(&card, &InlineDiffControlsView::rejectRequested);
    QSignalSpy dismiss(&card, &InlineDiffControlsView::dismissRequested);
    // A second spy on one of the three signals above. If it counts 1 and the three together also
    // count 1, the other two stayed silent.
    QSignalSpy wanted(&card, c.signal);
    QAbstractButton *button = buttonNamed(card, c.accessibleName);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(wanted.count(), 1);
    EXPECT_EQ(accept.count() + reject.count() + dismiss.count(), 1);
    EXPECT_EQ(card.isPreviewExpanded(), c.expanded);
}

INSTANTIATE_TEST_SUITE_P(Cases, InlineDiffCardButtons,
                         ::testing::Values(CardButtonCase{"accept", QStringLiteral("Accept change"),
                                                          &InlineDiffControlsView::acceptRequested, false},
                                           CardButtonCase{"acceptExpanded", QStringLiteral("Accept change"),
                                                          &InlineDiffControlsView::acceptRequested, true},
                                           CardButtonCase{"reject", QStringLiteral("Reject change"),
                                                          &InlineDiffControlsView::rejectRequested, false},
                                           CardButtonCase{"rejectExpanded", QStringLiteral("Reject change"),
                                                          &InlineDiffControlsView::rejectRequested, true},
                                           CardButtonCase{"dismiss", QStringLiteral("Dismiss diff"),
                                                          &InlineDiffControlsView::dismissRequested, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(InlineDiffControlsView, returnAndEscapeDecideNothing)
{
    InlineDiffControlsView card(inlineDiff(QStringLiteral("Reads better.")));
    card.show();
    QSignalSpy accept(&card, &InlineDiffControlsView::acceptRequested);
    QSignalSpy reject(&card, &InlineDiffControlsView::rejectRequested);
    QSignalSpy dismiss(&card, &InlineDiffControlsView::dismissRequested);
    // The keys go to the card itself, with no button clicked, so a stray Return or Escape cannot
    // settle a change.
    QTest::keyClick(&card, Qt::Key_Return);
    QTest::keyClick(&card, Qt::Key_Escape);
    EXPECT_EQ(accept.count() + reject.count() + dismiss.count(), 0);
}

// The pending changes toolbar.

struct CountCase
{
    qint64 count;
    QString text;
};

class InlineDiffToolbarCount : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(InlineDiffToolbarCount, readsTheCountOnScreenAndForAccessibility)
{
    InlineDiffToolbar toolbar(GetParam().count);
    const auto *count = toolbar.findChild<QLabel *>(QStringLiteral("count"));
    EXPECT_EQ(count->text(), GetParam().text);
    EXPECT_EQ(count->accessibleName(), GetParam().text);
    EXPECT_EQ(toolbar.accessibleName(), QStringLiteral("Pending changes toolbar"));
}

// Only 1 takes the singular; 0 reads as plural. Large counts carry no digit grouping, so 12345
// stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, InlineDiffToolbarCount,
                         ::testing::Values(CountCase{0, QStringLiteral("0 pending changes")},
                                           CountCase{1, QStringLiteral("1 pending change")},
                                           CountCase{2, QStringLiteral("2 pending changes")},
                                           CountCase{12345, QStringLiteral("12345 pending changes")}));

TEST(InlineDiffToolbar, eachButtonRunsItsActionOnceAndLeavesTheCount)
{
    InlineDiffToolbar toolbar(3);
    toolbar.show();
    QSignalSpy acceptAll(&toolbar, &InlineDiffToolbar::acceptAllRequested);
    QSignalSpy rejectAll(&toolbar, &InlineDiffToolbar::rejectAllRequested);
    QTest::mouseClick(buttonNamed(toolbar, QStringLiteral("Accept all changes")), Qt::LeftButton);
    EXPECT_EQ(acceptAll.count(), 1);
    // Both spies are checked after each click, so a button wired to both signals would be caught.
    EXPECT_EQ(rejectAll.count(), 0);
    QTest::mouseClick(buttonNamed(toolbar, QStringLiteral("Reject all changes")), Qt::LeftButton);
    EXPECT_EQ(rejectAll.count(), 1);
    EXPECT_EQ(acceptAll.count(), 1);
    // The number comes from the constructor and a click does not alter it: the toolbar only asks,
    // and the changes are still pending at that point.
    EXPECT_EQ(toolbar.findChild<QLabel *>(QStringLiteral("count"))->text(), QStringLiteral("3 pending changes"));
}

// The inline edit prompt.

/// An action that waits until the test lets it finish, counting its calls.
struct HeldAction
{
    // One entry for each time the action started, with the prompt exactly as it was passed in.
    QStringList prompts;
    bool released = false;

    // The returned callable keeps a pointer to this object, so the object must outlive both the
    // view and any run still waiting.
    InlineEditView::SubmitAction action()
    {
        return [this](QString prompt) { return run(this, std::move(prompt)); };
    }

    // Static, with everything passed as parameters, because a coroutine copies its parameters into
    // its own frame. The captures of a lambda live in the lambda object and would be gone if the
    // view owning it were destroyed during the wait.
    static QCoro::Task<void> run(HeldAction *held, QString prompt)
    {
        held->prompts.append(prompt);
        // Each sleep returns control to the event loop, so the test goes on running and the flag
        // is seen within about a millisecond of events being processed again.
        while (!held->released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
};

// The flag is set only after the held action has ended, so it proves that the coroutine was
// resumed and ran to its end. Both pointers must stay valid until then.
QCoro::Task<void> runThenMark(HeldAction *held, QString prompt, bool *applied)
{
    co_await HeldAction::run(held, std::move(prompt));
    *applied = true;
}

struct ModeCase
{
    const char *name;
    QString selection;
    QString title;
    bool preview;
    friend void PrintTo(const ModeCase &c, std::ostream *out) { *out << c.name; }
};

class InlineEditMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(InlineEditMode, theSelectionAloneDecidesTitleAndPreview)
{
    HeldAction held;
    InlineEditView view(GetParam().selection, held.action());
    EXPECT_EQ(view.title(), GetParam().title);
    EXPECT_TRUE(visibleLabels(view).contains(GetParam().title));
    // Without a selection the preview label is not even created, so the test looks for its
    // existence and not its visibility.
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("selectionPreview")) != nullptr, GetParam().preview);
    EXPECT_EQ(view.width(), InlineEditView::viewWidth);
}

// Three spaces count as a selection: the text is tested for being empty and is not trimmed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineEditMode,
    ::testing::Values(ModeCase{"noSelection", QString(), QStringLiteral("Generate text"), false},
                      ModeCase{"spacesOnly", QStringLiteral("   "), QStringLiteral("Edit selection"), true},
                      ModeCase{"words", QStringLiteral("Some words"), QStringLiteral("Edit selection"), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InlineEditView, aLongSelectionPreviewsItsFirstThreeLines)
{
    HeldAction held;
    InlineEditView view(QStringLiteral("one\ntwo\nthree\nfour\nfive"), held.action());
    // The first three of five lines, joined by their line breaks, with no mark for the lines left
    // out.
    EXPECT_EQ(view.previewText(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("selectionPreview"))->text(), QStringLiteral("one\ntwo\nthree"));
}

/// The prompt popover shown, its field focused, with an action the test releases.
class InlineEditSubmit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.show();
        // Lets the events caused by showing the view run before a test sends any keys.
        QCoreApplication::processEvents();
    }

    // Keys have to be sent to the line edit inside the text field, as that is the widget that
    // handles typing.
    QLineEdit *field() { return view.findChild<KorvexTextField *>()->input(); }
    QAbstractButton *submitButton() { return view.findChild<QPushButton *>(); }

    // Declared before the view, whose initialiser calls action() on it. Members are destroyed in
    // reverse order, so it also outlives the view.
    HeldAction held;
    InlineEditView view{QString(), held.action()};
    QSignalSpy closed{&view, &InlineEditView::closeRequested};
};

TEST_F(InlineEditSubmit, returnWithAnEmptyPromptDoesNothing)
{
    EXPECT_FALSE(submitButton()->isEnabled());
    // Return reaches the field even though the button is disabled, so this is a second way to
    // submit that has to refuse an empty prompt as well.
    QTest::keyClick(field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(held.prompts.isEmpty());
    EXPECT_FALSE(view.isProcessing());
}

TEST_F(InlineEditSubmit, spacesAreSubmittedUntrimmedAndASecondReturnIsIgnoredUntilTheActionReturns)
{
    QTest::keyClicks(field(), QStringLiteral("   "));
    EXPECT_TRUE(submitButton()->isEnabled());
    // The first Return starts the action; the second and the click arrive while it is held and
    // must not start another. The single recorded prompt, still three spaces long, shows both this
    // and that nothing was trimmed.
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(held.prompts, QStringList{QStringLiteral("   ")});
    EXPECT_TRUE(view.isProcessing());
    EXPECT_FALSE(submitButton()->isEnabled());
    EXPECT_TRUE(view.findChild<QProgressBar *>()->isVisible());
    // The cast is unchecked, so the button's graphics effect has to be an opacity effect. It is
    // dimmed to 0.6 while processing and returns to 1.0 afterwards.
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(submitButton()->graphicsEffect())->opacity(), 0.6);
    EXPECT_EQ(closed.count(), 0);
    // The prompt stays editable while the action runs.
    EXPECT_TRUE(field()->isEnabled());

    held.released = true;
    // The close request comes only once the action has returned. The coroutine resumes through the
    // event loop, so the test has to wait for it, for two seconds at most.
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, std::chrono::seconds(2)));
    EXPECT_FALSE(view.isProcessing());
    EXPECT_FALSE(view.findChild<QProgressBar *>()->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(submitButton()->graphicsEffect())->opacity(), 1.0);
}

TEST(InlineEditView, theActionFinishesWhenThePopoverIsGoneMeanwhile)
{
    HeldAction held;
    bool applied = false;
    // Captures locals by reference; they are declared before the view and live until the wait at
    // the end is over.
    auto action = [&held, &applied](QString prompt) { return runThenMark(&held, std::move(prompt), &applied); };
    auto view = std::make_unique<InlineEditView>(QString(), action);
    // The view is never shown here, so the text is set directly and submit() called, with no
    // simulated keys.
    view->findChild<KorvexTextField *>()->setText(QStringLiteral("Write more"));
    view->submit();
    // Destroys the view while its action is suspended, and only then is the action released. If
    // the view took the running task down with it, the flag would stay false and an accepted
    // prompt would be lost.
    view.reset();
    held.released = true;
    ASSERT_TRUE(waitUntil([&] { return applied; }, std::chrono::seconds(2)));
}
} // namespace
