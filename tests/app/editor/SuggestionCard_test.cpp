/*
 * Drives a FolivoTextView with synthetic mouse moves, clicks and keys, and checks when the card
 * over a marked word opens, stays, swaps and closes, and what its buttons do to the text. A test
 * loads text and suggestions, hovers a character by index, then reads the state from
 * view.suggestionCard(). Move events tell the view which character is hovered, while the pointer
 * member answers the locator given to the card, so putting the mouse inside the card means setting
 * that member. Closing after the pointer leaves is delayed, so those tests call settle() first;
 * buttons and Escape are checked at once.
 */
#include "app/editor/FolivoTextView.h"

#include "ViewPoints.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Each call makes a new id, so a test that compares a reported suggestion later has to keep the
// one it loaded. A replacement of nullopt makes a suggestion with nothing to put in the text.
Suggestion suggestion(const QString &original, const std::optional<QString> &replacement)
{
    Suggestion made;
    made.id = QUuid::createUuid();
    made.type = SuggestionType::grammar;
    made.content = QStringLiteral("Spelling.");
    made.originalText = original;
    made.replacementText = replacement;
    made.createdAt = QDateTime::currentDateTimeUtc();
    return made;
}

// Finds a button by its accessible name, which ties the tests to those exact English strings. Null
// means either that no card is open or that the card has no such button.
QAbstractButton *cardButton(const FolivoTextView &view, const QString &accessibleName)
{
    const SuggestionOverlayView *card = view.suggestionCard()->card();
    if (!card)
        return nullptr;
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == accessibleName)
            return button;
    }
    return nullptr;
}

/// A shown view whose card closes after a millisecond and which takes the pointer to be wherever the test
/// puts it (far from any card until then).
class SuggestionCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 300);
        view.show();
        // One millisecond keeps the waits short, yet the close still needs the event loop to run,
        // so a test can see it pending right after a hover.
        view.suggestionCard()->setCloseDelay(1ms);
        // The lambda reads the member on each call, so a test can move the pointer after SetUp.
        view.suggestionCard()->setPointerLocator([this] { return pointer; });
    }

    // The suggestions carry no position, so their marks are found by their original words in the
    // text set just before.
    void load(const QString &text, const QList<Suggestion> &suggestions)
    {
        view.setDocumentText(text);
        view.setSuggestions(suggestions);
    }

    /// Rests the pointer on the character at the index.
    void hover(qint64 index) { ViewPoints::moveTo(view, ViewPoints::characterCentre(view, index)); }

    /// Waits for the pending close to run.
    void settle()
    {
        // Runs the event loop, which lets the timer fire, for at most a second. It returns once
        // nothing is pending, at once if nothing was, and says nothing about whether the card
        // closed: the close may run and leave the card open.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !view.suggestionCard()->isClosePending(); }, 1000));
    }

    // An empty string means that no mark is hovered or that its suggestion has no original text.
    QString hoveredOriginal() const
    {
        const std::optional<SuggestionMarkHit> &mark = view.suggestionCard()->hoveredMark();
        return mark ? mark->suggestion.originalText.value_or(QString()) : QString();
    }

    FolivoTextView view;
    QPoint pointer{-10000, -10000};
};

// The mark covers indexes 2 to 4, so all three hovers hit it. Comparing card pointers shows that
// the card was kept and not rebuilt.
TEST_F(SuggestionCard, MovingWithinOneMarkKeepsTheSameCard)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});

    hover(2);
    const SuggestionOverlayView *card = view.suggestionCard()->card();
    ASSERT_NE(card, nullptr);
    hover(3);
    hover(4);

    EXPECT_EQ(view.suggestionCard()->card(), card);
    EXPECT_TRUE(view.suggestionCard()->isShown());
    EXPECT_FALSE(view.suggestionCard()->isClosePending());
    EXPECT_EQ(view.suggestionCard()->hoveredMark()->range, (TextRange{2, 3}));
}

TEST_F(SuggestionCard, OpensBelowItsMark)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});

    hover(3);

    // The card's frame is compared in global coordinates, so the viewport point has to be mapped
    // first.
    const QPoint markCentre = view.viewport()->mapToGlobal(ViewPoints::characterCentre(view, 3));
    const QRect card = view.suggestionCard()->card()->frameGeometry();
    EXPECT_GT(card.top(), markCentre.y());
    EXPECT_LT(card.left(), markCentre.x());
    EXPECT_GT(card.right(), markCentre.x());
}

// The marks touch: "teh" is 0 to 2 and "adn" is 3 to 5, so going from 2 to 3 crosses no unmarked
// character and no delayed close comes into play.
TEST_F(SuggestionCard, MovingStraightOntoAnotherMarkSwapsTheCardsAtOnce)
{
    load(QStringLiteral("tehadn"), {suggestion(QStringLiteral("teh"), QStringLiteral("the")),
                                    suggestion(QStringLiteral("adn"), QStringLiteral("and"))});

    hover(2);
    // The swap may delete the first card. A QPointer then turns null, where a raw pointer would
    // dangle and could even equal the address of the new card.
    const QPointer<SuggestionOverlayView> first = view.suggestionCard()->card();
    hover(3);

    EXPECT_EQ(hoveredOriginal(), QStringLiteral("adn"));
    EXPECT_NE(view.suggestionCard()->card(), first.data());
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_TRUE(view.suggestionCard()->isShown());
    EXPECT_FALSE(view.suggestionCard()->isClosePending());
}

// Index 8 is the last letter of "cat", outside the mark.
TEST_F(SuggestionCard, LeavingTheMarkClosesTheCardAfterTheDelay)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});
    hover(3);

    hover(8);
    EXPECT_TRUE(view.suggestionCard()->isShown());
    EXPECT_TRUE(view.suggestionCard()->isClosePending());
    settle();

    EXPECT_FALSE(view.suggestionCard()->isShown());
    EXPECT_FALSE(view.suggestionCard()->hoveredMark());
}

TEST_F(SuggestionCard, LeavingTheViewStartsTheDelayedClose)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});
    hover(3);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.viewport(), &leave);

    EXPECT_TRUE(view.suggestionCard()->isClosePending());
    settle();
    EXPECT_FALSE(view.suggestionCard()->isShown());
}

TEST_F(SuggestionCard, ComingBackToTheMarkCancelsTheClose)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});
    hover(3);
    const SuggestionOverlayView *card = view.suggestionCard()->card();

    hover(8);
    // Index 2 is another character than the one first hovered, but belongs to the same mark.
    hover(2);

    EXPECT_FALSE(view.suggestionCard()->isClosePending());
    EXPECT_EQ(view.suggestionCard()->card(), card);
    // Five milliseconds outlast the close delay of one, so a close that was still running would
    // show here.
    QTest::qWait(5);
    EXPECT_TRUE(view.suggestionCard()->isShown());
}

TEST_F(SuggestionCard, StaysOpenWhileThePointerIsInsideItUntilTheNextMoveOverText)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});
    hover(3);

    pointer = view.suggestionCard()->card()->frameGeometry().center();
    // The hover starts a close, but when it runs the locator reports a point inside the card and
    // the card stays. settle() returns all the same, as nothing is pending any more.
    hover(8);
    settle();
    EXPECT_TRUE(view.suggestionCard()->isShown());

    // Changing the member sends no event; the hover after it is what starts a new close.
    pointer = {-10000, -10000};
    hover(7);
    settle();
    EXPECT_FALSE(view.suggestionCard()->isShown());
}

// Both keys go to the view. The first is used up by the card and leaves the ghost text alone; only
// the second dismisses that.
TEST_F(SuggestionCard, EscapeClosesTheCardBeforeTheCompletion)
{
    load(QStringLiteral("A teh cat."), {suggestion(QStringLiteral("teh"), QStringLiteral("the"))});
    view.setGhostText(QStringLiteral(" more"));
    QSignalSpy dismissed(&view, &FolivoTextView::ghostTextDismissed);
    hover(3);

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.suggestionCard()->isShown());
    EXPECT_TRUE(dismissed.isEmpty());

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(dismissed.size(), 1);
}

struct AcceptCase
{
    const char *name;
    QString text;
    QString original;
    std::optional<QString> replacement;
    /// The character hovered to open the card.
    qint64 hovered;
    /// The text afterwards with the caret as «».
    QString after;
    // GoogleTest finds this by argument lookup and prints the case's name in failures instead of
    // its raw bytes.
    friend void PrintTo(const AcceptCase &c, std::ostream *out) { *out << c.name; }
};

// SuggestionCard already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SuggestionCardAccept : public SuggestionCard, public ::testing::WithParamInterface<AcceptCase>
{
};

TEST_P(SuggestionCardAccept, ReplacesTheHoveredMarkAsOneUndoStep)
{
    const AcceptCase &c = GetParam();
    const Suggestion accepted = suggestion(c.original, c.replacement);
    load(c.text, {accepted});
    // The caret starts at 0, so any other place afterwards is the work of accepting.
    view.select({0, 0});
    QSignalSpy reported(&view, &FolivoTextView::suggestionAccepted);
    hover(c.hovered);

    QAbstractButton *accept = cardButton(view, QStringLiteral("Accept suggestion"));
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);

    QString shown = view.documentText();
    // The location counts UTF-16 units, as insert() does. In the emoji case it is 3 for "so " plus
    // 8 for the replacement, whose emoji takes two units: 11.
    shown.insert(view.selection().location, QStringLiteral("«»"));
    EXPECT_EQ(shown, c.after);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().at(0).value<Suggestion>(), accepted);
    EXPECT_FALSE(view.suggestionCard()->isShown());
    // Without a replacement the text is unchanged and there is nothing to undo. Otherwise a single
    // undo must bring back the whole text, so removal and insertion have to be one step.
    if (view.documentText() != c.text) {
        EXPECT_EQ(view.undoStack()->undoText(), FolivoTextView::acceptSuggestionUndoName);
        view.undoStack()->undo();
        EXPECT_EQ(view.documentText(), c.text);
    }
}

// In the first case index 13 lies in "Teh" at 12 to 14: the hovered occurrence is replaced, not
// the earlier one, and the match ignores case. The last function gives the test names, which must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    , SuggestionCardAccept,
    ::testing::Values(AcceptCase{"theSecondOfTwoOccurrences", QStringLiteral("teh cat and Teh dog"),
                                 QStringLiteral("teh"), QStringLiteral("the"), 13,
                                 QStringLiteral("teh cat and the«» dog")},
                      AcceptCase{"aReplacementEndingInAnEmoji", QStringLiteral("so hapy today"), QStringLiteral("hapy"),
                                 QStringLiteral("happy \U0001F600"), 4,
                                 QStringLiteral("so happy \U0001F600«» today")},
                      AcceptCase{"withoutAReplacementOnlyReports", QStringLiteral("A teh cat."), QStringLiteral("teh"),
                                 std::nullopt, 3, QStringLiteral("«»A teh cat.")}),
    [](const auto &info) { return std::string(info.param.name); });

// No marks are loaded, so the suggestion's words are searched in the text. "Teh" at 0 matches
// "teh" and the caret lands behind the replacement, at 3; words that do not occur give false.
TEST_F(SuggestionCard, AcceptWithoutAMarkTakesTheFirstOccurrenceInAnyCase)
{
    load(QStringLiteral("Teh cat and teh dog"), {});

    EXPECT_TRUE(view.acceptSuggestion(suggestion(QStringLiteral("teh"), QStringLiteral("the"))));

    EXPECT_EQ(view.documentText(), QStringLiteral("the cat and teh dog"));
    EXPECT_EQ(view.selection(), (TextRange{3, 0}));
    EXPECT_FALSE(view.acceptSuggestion(suggestion(QStringLiteral("gone"), QStringLiteral("x"))));
}

TEST_F(SuggestionCard, DeclineReportsAndDismissOnlyCloses)
{
    const Suggestion shown = suggestion(QStringLiteral("teh"), QStringLiteral("the"));
    load(QStringLiteral("A teh cat."), {shown});
    QSignalSpy accepted(&view, &FolivoTextView::suggestionAccepted);
    QSignalSpy declined(&view, &FolivoTextView::suggestionDeclined);

    hover(3);
    QTest::mouseClick(cardButton(view, QStringLiteral("Dismiss suggestion")), Qt::LeftButton);
    EXPECT_FALSE(view.suggestionCard()->isShown());
    EXPECT_TRUE(declined.isEmpty());

    // This needs the mark to have survived the dismissal, or no card would open for the decline.
    hover(3);
    QTest::mouseClick(cardButton(view, QStringLiteral("Decline suggestion")), Qt::LeftButton);
    EXPECT_FALSE(view.suggestionCard()->isShown());
    ASSERT_EQ(declined.size(), 1);
    EXPECT_EQ(declined.first().at(0).value<Suggestion>(), shown);
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_EQ(view.documentText(), QStringLiteral("A teh cat."));
}
} // namespace
