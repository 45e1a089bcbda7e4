/*
 * Drives the command bar through its state, keys and clicks, and compares heights, posted
 * notifications, drawn pixels and motion with worked values. A change to CommandBarState reaches
 * the panel's widgets, and what the panel asks for in return goes through a NotificationCenter
 * that the fixture listens to. Replaced widgets may wait for deferred deletion, so several tests
 * flush those events before they look up a part by name. The last group moves its animations by a
 * hand-driven clock, while the tests before it wait in real time.
 */
#include "CommandUI/ChatViews.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarPanel.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/CommandBarView.h"
#include "CommandUI/CommandButtonStyle.h"
#include "CommandUI/CommandDesign.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/PanelLayout.h"
#include "Components/EntranceEffect.h"
#include "Components/KorvexTransition.h"
#include "Components/LeavingPicture.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "tests/support/ManualAnimationDriver.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// Builds an answer with a new id, and with a confirmation card or an error when asked for. The
// arms of both conditionals are wrapped in std::optional because a bare value and std::nullopt
// have no common type.
ChatResponse response(const QString &text, bool card = false, bool error = false)
{
    return {Uuid::random(), text,
            card ? std::optional(ActionConfirmation{QStringLiteral("New Note"), std::nullopt,
                                                    ActionConfirmation::ActionType::createdNote})
                 : std::nullopt,
            error ? std::optional(QStringLiteral("Broken")) : std::nullopt, QDateTime::currentDateTimeUtc()};
}

// A way to bring a fresh state into shape and the height that is then expected. The name becomes
// part of the test's name.
struct HeightCase
{
    const char *name;
    std::function<void(CommandBarState &)> arrange;
    double height;
};

class RequestedHeightTest : public ::testing::TestWithParam<HeightCase>
{
};

// The height is computed from the state alone; no widget is built or laid out for it.
TEST_P(RequestedHeightTest, EstimatesFromCharacterCounts)
{
    CommandBarState state;
    GetParam().arrange(state);
    EXPECT_DOUBLE_EQ(PanelLayout::requestedHeight(state), GetParam().height);
}

// Leaves the request running. The update has to carry the id from startQuery, which ties it to
// this request.
void streaming(CommandBarState &state, int characters)
{
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateStreamingText(id, QString(characters, u'x'));
}

// Starts and finishes a request in one step, so repeated calls build up a history.
void answered(CommandBarState &state, const ChatResponse &answer)
{
    state.completeQuery(state.startQuery(QStringLiteral("q")), answer);
}

// With the 146, 30 and 20 spelled out in the emoji case, the streamed text itself takes 30 for 30
// characters, 44 for 100, 66 for 150 and 200 for 600. The last is less than in proportion, as the
// text height is capped while streaming. A finished answer of 1000 characters stops at 220
// instead.
INSTANTIATE_TEST_SUITE_P(
    States, RequestedHeightTest,
    ::testing::Values(
        HeightCase{"fresh", [](CommandBarState &) {}, 52},
        HeightCase{"sentNothingStreamed", [](CommandBarState &s) { s.startQuery(QStringLiteral("word")); }, 206},
        HeightCase{"streamed30", [](CommandBarState &s) { streaming(s, 30); }, 226},
        HeightCase{"streamed100", [](CommandBarState &s) { streaming(s, 100); }, 240},
        HeightCase{"streamed600", [](CommandBarState &s) { streaming(s, 600); }, 396},
        HeightCase{"streamedEmojiCountAsOne",
                   [](CommandBarState &s) {
                       // An emoji with a skin tone is one visible character but four UTF-16 units.
                       // The 150 of them are 600 units, which would give 396 as in the case above;
                       // counted as the user sees them, they give 262.
                       const quint64 id = s.startQuery(QStringLiteral("q"));
                       QString text;
                       for (int index = 0; index < 150; ++index)
                           text += QStringLiteral("\U0001F44D\U0001F3FD");
                       s.updateStreamingText(id, text);
                   },
                   146 + 66 + 30 + 20},
        HeightCase{"shortAnswer", [](CommandBarState &s) { answered(s, response(QStringLiteral("Hi"))); },
                   146 + 42 + 20},
        HeightCase{"cardOnly", [](CommandBarState &s) { answered(s, response(QString(), true)); }, 146 + 80 + 20},
        HeightCase{"errorOnly", [](CommandBarState &s) { answered(s, response(QString(), false, true)); },
                   146 + 70 + 20},
        HeightCase{"longAnswerCapped", [](CommandBarState &s) { answered(s, response(QString(1000, u'x'))); },
                   146 + 220 + 20},
        HeightCase{"historyExpanded",
                   [](CommandBarState &s) {
                       for (int index = 0; index < 3; ++index)
                           answered(s, response(QStringLiteral("a")));
                       s.setHistoryExpanded(true);
                   },
                   350},
        HeightCase{"historyExpandedCapped",
                   [](CommandBarState &s) {
                       // Three exchanges ask for 350; nine would need more and are held at 400.
                       for (int index = 0; index < 9; ++index)
                           answered(s, response(QStringLiteral("a")));
                       s.setHistoryExpanded(true);
                   },
                   400}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PanelLayout, HeightIsClampedAndChangesOnlyBeyondOnePoint)
{
    // The lower bound is the compact height of 52, the upper one is the height passed in.
    EXPECT_DOUBLE_EQ(PanelLayout::clampedHeight(30, 400), 52);
    EXPECT_DOUBLE_EQ(PanelLayout::clampedHeight(1000, 400), 400);
    EXPECT_FALSE(PanelLayout::heightChanges(52, 52.5));
    // A difference of exactly one point does not count as a change; it has to be larger.
    EXPECT_FALSE(PanelLayout::heightChanges(52, 53));
    EXPECT_TRUE(PanelLayout::heightChanges(52, 53.5));
}

TEST(PanelLayout, FrameHangsFromTheCentreLine)
{
    // The bar's middle stays at 0.33 of the available height, 0.33 * 875 = 288.75, whatever its
    // height: 288.75 - 26 = 262.75 and 288.75 - 103 = 185.75. It therefore grows equally up and
    // down. Across, (1440 - 680) / 2 = 380. An available area that starts at (100, 30) shifts the
    // result by just that.
    const QRectF available(0, 0, 1440, 875);
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 52, 0.33), QRectF(380, 262.75, 680, 52));
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 206, 0.33), QRectF(380, 185.75, 680, 206));
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 400, 0.33), QRectF(380, 88.75, 680, 400));
    EXPECT_EQ(PanelLayout::frameOn(QRectF(100, 30, 1440, 875), 680, 52, 0.33), QRectF(480, 292.75, 680, 52));
}

// A panel with its state, facade and notification center, and a record of four kinds of
// notification in the order they are posted.
class PanelTest : public ::testing::Test
{
protected:
    PanelTest()
    {
        for (const QString &name :
             {CommandBarNotifications::hide, CommandBarNotifications::executeSelected,
              CommandBarNotifications::processNaturalLanguage, CommandBarNotifications::requestHeight}) {
            // The constructor's body runs after the members are built, so what the panel posts
            // while being constructed is not recorded.
            center.observe(name, &center, [this](const Notification &notification) { posted.append(notification); });
        }
    }

    QStringList postedNames() const
    {
        QStringList names;
        for (const Notification &notification : posted)
            names.append(notification.name);
        return names;
    }

    // The order of the members matters: the facade takes the center, and the panel takes the state
    // and the facade, by reference. They have to be built before it and destroyed after it.
    NotificationCenter center;
    KorvexCommandFacade facade{center};
    CommandBarState state;
    CommandBarPanel panel{680, 400, 0.33, state, facade};
    QList<Notification> posted;
};

TEST_F(PanelTest, EscapeHidesAndReturnOnThePanelDoesNothing)
{
    // With no results to choose from, Return and Down post nothing. Escape hides even with a
    // modifier held.
    QTest::keyClick(&panel, Qt::Key_Return);
    QTest::keyClick(&panel, Qt::Key_Down);
    EXPECT_TRUE(posted.isEmpty());
    QTest::keyClick(&panel, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(postedNames(), QStringList{CommandBarNotifications::hide});
}

TEST_F(PanelTest, LosingTheFocusHidesUnlessItGoesToABoxOverThePanel)
{
    panel.show();
    panel.setWindowOpacity(1);
    // The parent makes the box one of the panel's own. The second window below has none, and that
    // is what tells the two cases apart.
    QMessageBox box(&panel);
    box.show();
    QApplication::setActiveWindow(&box);
    // Sent by hand, so the test does not depend on the window system to deliver it. The active
    // window is set before each sending, because the same event leads to different results
    // depending on which window has the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&panel, &deactivate);
    EXPECT_TRUE(posted.isEmpty()) << "the panel's own question keeps it open";
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::sendEvent(&panel, &deactivate);
    EXPECT_EQ(postedNames(), QStringList{CommandBarNotifications::hide});
}

TEST_F(PanelTest, ReturnInTheFieldSendsTheTrimmedText)
{
    ChatInputField *field = panel.view()->input()->field();
    // White space alone is not sent, and it stays in the field.
    field->setPlainText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("   "));
    field->setPlainText(QStringLiteral(" word "));
    QTest::keyClick(field, Qt::Key_Return);
    // An ASSERT, because the lines below take the second entry as the request and the last as the
    // height that follows from it.
    ASSERT_EQ(postedNames(),
              (QStringList{CommandBarNotifications::requestHeight, CommandBarNotifications::processNaturalLanguage,
                           CommandBarNotifications::requestHeight}));
    const Notification &request = posted.at(1);
    EXPECT_EQ(request.userInfo.value(QStringLiteral("query")).toString(), QStringLiteral("word"));
    // The request carries the id the state gave it, so that its answer can be handed back under
    // the same id.
    EXPECT_EQ(request.userInfo.value(QStringLiteral("requestId")).toULongLong(), state.latestRequestId());
    // Same figure as for a request sent with nothing streamed yet.
    EXPECT_DOUBLE_EQ(posted.last().userInfo.value(QStringLiteral("height")).toDouble(), 206);
    EXPECT_EQ(field->toPlainText(), QString());
    posted.clear();
    // While a request is loading, Return does not send another one.
    field->setPlainText(QStringLiteral("again"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(postedNames().contains(CommandBarNotifications::processNaturalLanguage)) << "a request is loading";
}

TEST_F(PanelTest, ShowsStatusStreamCardAndError)
{
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateToolStatus(id, QStringLiteral("Reading \"Plan\"..."));
    // Deletes the widgets waiting to go, so that the lookup by name finds the current one and not
    // one that was replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("toolStatus"))->text(), QStringLiteral("Reading \"Plan\"..."));
    state.updateStreamingText(id, QStringLiteral("Partial"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.findChild<SpacedText *>(QStringLiteral("streamingText"))->plainText(), QStringLiteral("Partial"));
    state.completeQuery(id, response(QStringLiteral("Done"), true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("confirmationCard")), nullptr);
    EXPECT_EQ(panel.findChild<SpacedText *>(QStringLiteral("responseText"))->plainText(), QStringLiteral("Done"));
    state.completeQuery(state.startQuery(QStringLiteral("q2")), response(QString(), false, true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("errorRow")), nullptr);
    // The panel is not shown in this test, so isVisible() would be false for all its parts.
    // isVisibleTo() asks whether the toggle would appear if the panel did.
    EXPECT_TRUE(panel.findChild<QWidget *>(QStringLiteral("historyToggle"))->isVisibleTo(&panel));
}

TEST_F(PanelTest, HeightRequestsFollowTheRules)
{
    panel.applyHeight(30);
    EXPECT_DOUBLE_EQ(panel.currentHeight(), 52);
    // Half a point away from 52, so it is ignored instead of moving the panel.
    panel.applyHeight(52.5);
    EXPECT_DOUBLE_EQ(panel.currentHeight(), 52);
    panel.applyHeight(1000);
    EXPECT_DOUBLE_EQ(panel.currentHeight(), 400);
    panel.present();
    EXPECT_DOUBLE_EQ(panel.currentHeight(), 52) << "each showing starts compact";
}

TEST_F(PanelTest, FocusInputStartsAFreshConversation)
{
    state.completeQuery(state.startQuery(QStringLiteral("q")), response(QStringLiteral("a")));
    // Asking for the input clears both the history and the current answer.
    center.post(CommandBarNotifications::focusInput);
    EXPECT_TRUE(state.chatHistory().isEmpty());
    EXPECT_FALSE(state.currentResponse().has_value());
}
TEST_F(PanelTest, UpAndDownOnThePanelMoveTheSelection)
{
    const KorvexCommandDefinition row{QStringLiteral("a"), QStringLiteral("A"), QString(), QString(), {}, std::nullopt};
    // Three rows with the selection at 0. Down leads to 1, the first Up back to 0, and the second
    // Up wraps round to the last row, 2. Moving the selection posts nothing.
    facade.setResults(QList<CommandResultType>(3, row));
    QTest::keyClick(&panel, Qt::Key_Down);
    EXPECT_EQ(facade.selectedIndex(), 1);
    QTest::keyClick(&panel, Qt::Key_Up);
    QTest::keyClick(&panel, Qt::Key_Up);
    EXPECT_EQ(facade.selectedIndex(), 2);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PanelTest, TheSendButtonWaitsForTextAndShowsTheRequestLoading)
{
    ChatInputView *input = panel.view()->input();
    const auto shows = [input](const char *symbol, bool enabled) {
        EXPECT_EQ(input->sendSymbol(), QLatin1String(symbol));
        EXPECT_EQ(input->sendButton()->isEnabled(), enabled);
    };
    // Spaces, tabs and line breaks do not count as text, so the button stays disabled; a click on
    // a disabled button has no effect.
    input->field()->setPlainText(QStringLiteral(" \t\n "));
    shows("arrow.up.circle.fill", false);
    input->sendButton()->click();
    EXPECT_TRUE(posted.isEmpty());
    input->field()->setPlainText(QStringLiteral(" word "));
    shows("arrow.up.circle.fill", true);
    input->sendButton()->click();
    EXPECT_TRUE(postedNames().contains(CommandBarNotifications::processNaturalLanguage));
    // There is text again, but the loading request takes precedence: the symbol changes and the
    // button is disabled.
    input->field()->setPlainText(QStringLiteral("next"));
    shows("ellipsis", false);
    // The text typed in the meantime is still there, so the button can be used as soon as the
    // answer arrives.
    state.completeQuery(state.latestRequestId(), response(QStringLiteral("a")));
    shows("arrow.up.circle.fill", true);
}

TEST_F(PanelTest, TheHeaderCloseIsATwentyPointCircleAndTheStatusIsThirteenPoints)
{
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateToolStatus(id, QStringLiteral("Reading..."));
    EXPECT_EQ(panel.findChild<QToolButton *>(QStringLiteral("headerCloseButton"))->size(), QSize(20, 20));
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("toolStatus"))->font().pointSize(), 13);
}

TEST(CommandBarPanelDrawing, WithoutACompositorThePanelIsOpaqueWithCutCorners)
{
    NotificationCenter center;
    KorvexCommandFacade facade(center);
    CommandBarState state;
    // With compositing the window is translucent and needs no mask. Without it the window is
    // opaque, and a mask has to cut the corners away.
    for (const bool composited : {true, false}) {
        CommandBarPanel panel(680, 400, 0.33, state, facade, composited);
        panel.resize(680, 52);
        const QImage picture = panel.grab().toImage();
        EXPECT_EQ(panel.testAttribute(Qt::WA_TranslucentBackground), composited);
        EXPECT_EQ(panel.mask().isEmpty(), composited);
        // Says something only for the opaque panel: an empty mask contains no point in either
        // case.
        EXPECT_FALSE(panel.mask().contains(QPoint(0, 0))) << "the corner is cut";
        // The middle of a bar of 680 by 52. It lets a little through when composited and is solid
        // otherwise.
        EXPECT_EQ(qAlpha(picture.pixel(340, 26)), composited ? 245 : 255) << composited;
    }
}

TEST(CommandBarPanelDrawing, TheBarIsOutlinedAndCastsAShadowWhereTheDesktopComposites)
{
    NotificationCenter center;
    KorvexCommandFacade facade(center);
    CommandBarState state;
    for (const bool composited : {true, false}) {
        CommandBarPanel panel(680, 400, 0.33, state, facade, composited);
        // Fixed colours keep the comparison of lightness independent of the desktop's theme.
        QPalette grey = panel.palette();
        grey.setColor(QPalette::Window, QColor(236, 236, 236));
        grey.setColor(QPalette::WindowText, Qt::black);
        panel.setPalette(grey);
        // Adding a number to QMargins widens all four sides, so the window gets room for the
        // shadow all round and the bar inside still measures 680 by 120.
        panel.resize(QSize(680, 120).grownBy(QMargins() + panel.shadowMargin()));
        const QImage picture = panel.grab().toImage();
        const QRect bar = panel.barRect();
        EXPECT_EQ(bar.size(), QSize(680, 120)) << composited;
        const QColor inside = picture.pixelColor(bar.center());
        // Taken halfway down the left side, clear of the rounded corners, where the outline is all
        // there is to see.
        const QColor edge = picture.pixelColor(bar.left(), bar.center().y());
        EXPECT_LT(edge.lightness(), inside.lightness() - 10) << "an outline sets the bar off a window of its grey";
        if (composited) {
            EXPECT_GT(panel.shadowMargin(), 0);
            EXPECT_GT(qAlpha(picture.pixel(bar.center().x(), bar.bottom() + 4)), 0) << "a shadow below the bar";
            EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "and nothing beyond it";
        } else {
            EXPECT_EQ(panel.shadowMargin(), 0) << "no room for a shadow in an opaque window";
        }
    }
}

// The inputs that decide what a response view shows, and the outcome. All combine freely: an
// earlier answer may still be there while the next request loads.
struct ResponseStateCase
{
    const char *name;
    bool loading;
    const char *streamed;
    bool hasResponse;
    ChatResponseView::State state;
};

class ResponseState : public ::testing::TestWithParam<ResponseStateCase>
{
};

// While loading, streamed text decides between streaming and thinking, and an earlier answer is
// passed over. Once loading is over, leftover streamed text such as "par" is ignored in favour of
// the answer, and without one nothing is shown.
TEST_P(ResponseState, LoadingDecidesFirst)
{
    const ResponseStateCase &row = GetParam();
    const std::optional<ChatResponse> answer =
        row.hasResponse ? std::optional(response(QStringLiteral("a"))) : std::nullopt;
    EXPECT_EQ(ChatResponseView::stateFor(answer, row.loading, QLatin1String(row.streamed)), row.state);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ResponseState,
    ::testing::Values(ResponseStateCase{"streaming", true, "par", true, ChatResponseView::State::streaming},
                      ResponseStateCase{"thinkingHidesTheAnswer", true, "", true, ChatResponseView::State::thinking},
                      ResponseStateCase{"final", false, "par", true, ChatResponseView::State::finalResponse},
                      ResponseStateCase{"nothing", false, "", false, ChatResponseView::State::nothing}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChatResponseView, TheHistoryCardIsItsOwn)
{
    // The answer passed in is an earlier one; a loading view shows the dots and "Thinking..." in
    // its place.
    ChatResponseView thinking(response(QStringLiteral("a")), true, QString());
    EXPECT_TRUE(thinking.findChild<TypingIndicator *>());
    EXPECT_EQ(thinking.findChild<QLabel *>()->text(), QStringLiteral("Thinking..."));
    ChatResponseView streaming(std::nullopt, true, QStringLiteral("So far"));
    EXPECT_EQ(streaming.findChild<SpacedText *>()->plainText(), QStringLiteral("So far"));
    EXPECT_TRUE(streaming.findChild<TypingIndicator *>());

    ChatResponse answer = response(QStringLiteral("Done"), true, true);
    ChatResponseView finished(answer, false, QString());
    auto *layout = qobject_cast<QVBoxLayout *>(finished.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 12);
    EXPECT_EQ(layout->contentsMargins(), QMargins(16, 16, 16, 16));
    // Card, text and error in that order from top to bottom. Checking the count first keeps the
    // accesses by index below within range.
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget()->objectName(), QStringLiteral("confirmationCard"));
    EXPECT_EQ(layout->itemAt(2)->widget()->objectName(), QStringLiteral("errorRow"));
    EXPECT_EQ(layout->itemAt(0)->widget()->layout()->spacing(), 8) << "the history card, not the exchange's";
}

TEST(TypingIndicator, DotsRiseOneAfterAnother)
{
    // A dot rises for 0.5 s and falls for 0.5 s, and starts 0.15 s after the one before it. Dot 2
    // thus peaks at 0.5 + 0.30 = 0.8 s and is back down at 1.3 s. At time 0 its turn has not come,
    // and it rests at 0.
    for (int index = 0; index < 3; ++index) {
        EXPECT_DOUBLE_EQ(TypingIndicator::dotProgress(index, 0), 0);
        EXPECT_NEAR(TypingIndicator::dotProgress(index, 0.5 + 0.15 * index), 1, 1e-9) << index;
        EXPECT_NEAR(TypingIndicator::dotProgress(index, 1.0 + 0.15 * index), 0, 1e-9) << index;
    }
    // At 0.5 s the last dot has been rising for only 0.2 s, so it cannot have peaked yet.
    EXPECT_LT(TypingIndicator::dotProgress(2, 0.5), 1);
}

struct ButtonCase
{
    const char *name;
    CommandButtonStyle style;
    bool dark;
    bool enabled;
    // How far the press has gone, from 0 for released to 1 for fully pressed.
    qreal pressed;
    // An invalid colour, QColor(), here or in fill means that the case does not check it.
    QColor label;
    QColor fill;
    qreal opacity;
    qreal scale;
};

class ButtonStyle : public ::testing::TestWithParam<ButtonCase>
{
};

TEST_P(ButtonStyle, LooksAsItsAppearanceAndPressSay)
{
    const ButtonCase &row = GetParam();
    QPalette palette;
    // The lightness of the window colour is the only sign of a dark or light appearance that the
    // look gets.
    palette.setColor(QPalette::Window, row.dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    const CommandButtonLook look = commandButtonLook(row.style, palette, row.enabled, row.pressed);
    if (row.label.isValid())
        EXPECT_EQ(look.look.label, row.label);
    if (row.fill.isValid())
        EXPECT_EQ(look.look.fill, row.fill);
    EXPECT_DOUBLE_EQ(look.look.opacity, row.opacity);
    EXPECT_DOUBLE_EQ(look.look.scale, row.scale);
}

// Primary buttons are white on dark windows and black on light ones, with the label in the
// opposite colour. Being disabled wins over being pressed: the disabled primary has opacity 0.5,
// not 0.8, and does not shrink. The text style keeps its size even when pressed.
INSTANTIATE_TEST_SUITE_P(
    Looks, ButtonStyle,
    ::testing::Values(
        ButtonCase{"primaryDark", CommandButtonStyle::primary, true, true, 0, Qt::black, Qt::white, 1, 1},
        ButtonCase{"primaryLightPressed", CommandButtonStyle::primary, false, true, 1, Qt::white, Qt::black, 0.8, 0.98},
        ButtonCase{"primaryDisabledPressed", CommandButtonStyle::primary, false, false, 1, Qt::white, Qt::black, 0.5, 1},
        ButtonCase{"secondaryPressed", CommandButtonStyle::secondary, true, true, 1, QColor(), QColor(), 0.7, 0.98},
        ButtonCase{"textDisabledDoesNotScale", CommandButtonStyle::text, false, false, 1, QColor(), QColor(), 0.4, 1},
        ButtonCase{"textPressed", CommandButtonStyle::text, false, true, 1, QColor(), QColor(), 0.6, 1},
        ButtonCase{"successDark", CommandButtonStyle::success, true, true, 0, Qt::white, QColor(), 1, 1},
        ButtonCase{"successLight", CommandButtonStyle::success, false, true, 0, Qt::white, QColor(), 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandButton, TheLeastWidthHoldsThePaddedLabel)
{
    CommandButton narrow(QStringLiteral("Go"), CommandButtonStyle::primary);
    const QFontMetrics metrics(narrow.look().font);
    // "Go" is narrower than the least width, so 120 applies. The height is one line of the font
    // plus 24 for the padding.
    EXPECT_EQ(narrow.sizeHint(), QSize(120, metrics.height() + 24));
    const QString wide(40, u'W');
    CommandButton broad(wide, CommandButtonStyle::primary);
    // Sideways the padding adds 48. Taking the larger of the two widths keeps the expectation
    // right whatever font is installed. The secondary style has a lower least width of 100.
    EXPECT_EQ(broad.sizeHint().width(), std::max(120, metrics.horizontalAdvance(wide) + 48));
    EXPECT_EQ(CommandButton(QStringLiteral("Go"), CommandButtonStyle::secondary).sizeHint().width(), 100);
}

TEST(CommandDesign, TheBackgroundIsTheWindowAtNinetyFivePercent)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 20, 20));
    const QColor background = CommandDesign::commandBackground(palette);
    // rgb() leaves the transparency out, so this compares the colour alone; alpha follows with a
    // tolerance, because it is stored in steps.
    EXPECT_EQ(background.rgb(), QColor(20, 20, 20).rgb());
    EXPECT_NEAR(background.alphaF(), 0.95, 0.01);
    EXPECT_EQ(CommandDesign::commandRegular18().pointSize(), 18);
    EXPECT_EQ(CommandDesign::commandMonoMedium11().weight(), QFont::Medium);
}
/// The animation a part comes in along now; none when it is not on its way.
std::optional<KorvexAnimation> entranceOf(const QWidget *part)
{
    // A part without an effect and a part with an effect of another class both give none, as
    // qobject_cast returns null for either.
    const auto *effect = qobject_cast<const EntranceEffect *>(part->graphicsEffect());
    return effect ? std::optional(effect->animation()) : std::nullopt;
}

/// The picture of the named part leaving now, over the part's parent; none when nothing of it is leaving.
LeavingPicture *leavingOf(const QWidget &panel, const QString &name)
{
    // The part itself must still exist, even if hidden, because its parent and its geometry lead
    // to the picture.
    const auto *part = panel.findChild<QWidget *>(name);
    for (LeavingPicture *leaving : part->parentWidget()->findChildren<LeavingPicture *>(Qt::FindDirectChildrenOnly)) {
        // Covering the same rectangle is what links a picture to its part, so this has to be asked
        // before the part is moved or resized.
        if (leaving->geometry().marginsRemoved(QMargins()) == part->geometry())
            return leaving;
    }
    return nullptr;
}

// The two springs differ in their first figure only. That is enough to tell from a running
// animation whether a change of content or the history toggle began it.
const KorvexAnimation contentSpring = KorvexAnimation::spring(0.35, 0.8);
const KorvexAnimation historySpring = KorvexAnimation::spring(0.3, 0.8);

TEST_F(PanelTest, PartsComeInAlongTheirSpringsAndDropTheEffectOnArrival)
{
    // A tenth of the springs' time keeps the test short.
    KorvexTransition::setDurationScale(0.1);
    // The scale applies to all transitions, and an ASSERT may leave the test early. The guard puts
    // it back on every way out.
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    panel.show();
    state.completeQuery(state.startQuery(QStringLiteral("q")), response(QStringLiteral("a")));
    auto *chatArea = panel.findChild<QWidget *>(QStringLiteral("chatArea"));
    EXPECT_EQ(entranceOf(chatArea), contentSpring);
    // The effect is there only for the way in; a part at rest has none.
    ASSERT_TRUE(waitUntil([&] { return !chatArea->graphicsEffect(); }));
    state.startQuery(QStringLiteral("next"));
    auto *bubble = panel.findChild<UserBubble *>();
    EXPECT_EQ(entranceOf(bubble), contentSpring) << "the bubble comes in on its own";
    ASSERT_TRUE(waitUntil([&] { return !bubble->graphicsEffect(); }));
}

TEST_F(PanelTest, PartsLeaveByFadingAlongTheSpringOfTheirChange)
{
    // Gives the parts real geometry, which leavingOf compares.
    panel.resize(680, 400);
    panel.show();
    // Two finished exchanges make up a history to open later, and the third stays loading so that
    // its bubble is on show.
    for (const char *question : {"one", "two"})
        state.completeQuery(state.startQuery(QString::fromLatin1(question)), response(QStringLiteral("a")));
    state.startQuery(QStringLiteral("three"));
    QCoreApplication::processEvents();
    auto *bubble = panel.findChild<UserBubble *>();
    ASSERT_TRUE(bubble->isVisible());

    state.completeQuery(state.latestRequestId(), response(QStringLiteral("b")));
    EXPECT_FALSE(bubble->isVisible()) << "the answered message's bubble goes at once, as a picture";
    LeavingPicture *leavingBubble = leavingOf(panel, QStringLiteral("userBubble"));
    ASSERT_TRUE(leavingBubble);
    EXPECT_EQ(leavingBubble->animation(), contentSpring);
    // No shift and no change of scale, so the picture stays in place while it fades.
    EXPECT_EQ(leavingBubble->exit().shift, QPointF());
    EXPECT_EQ(leavingBubble->exit().scale, 1) << "it only fades";

    auto *toggle = panel.findChild<HistoryToggle *>();
    auto *chatArea = panel.findChild<QWidget *>(QStringLiteral("chatArea"));
    ASSERT_TRUE(waitUntil([&] { return !chatArea->graphicsEffect(); })) << "the chat area has come in";
    // The first click opens the history in place of the current exchange, and the second one
    // closes it again. Both run on the history spring, not on the content spring.
    toggle->click();
    EXPECT_EQ(entranceOf(panel.findChild<QWidget *>(QStringLiteral("history"))), historySpring);
    LeavingPicture *leavingExchange = leavingOf(panel, QStringLiteral("currentExchange"));
    ASSERT_TRUE(leavingExchange) << "the current exchange fades out as the history comes in";
    EXPECT_EQ(leavingExchange->animation(), historySpring);
    QCoreApplication::processEvents();
    toggle->click();
    LeavingPicture *leavingHistory = leavingOf(panel, QStringLiteral("history"));
    ASSERT_TRUE(leavingHistory);
    EXPECT_EQ(leavingHistory->animation(), historySpring);

    // Empties the conversation, so the whole chat area goes, and this counts as a change of
    // content again.
    center.post(CommandBarNotifications::focusInput);
    LeavingPicture *leavingArea = leavingOf(panel, QStringLiteral("chatArea"));
    ASSERT_TRUE(leavingArea) << "a fresh conversation fades the old one out";
    EXPECT_EQ(leavingArea->animation(), contentSpring);
    EXPECT_TRUE(waitUntil([&] { return panel.findChildren<LeavingPicture *>().isEmpty(); }))
        << "the pictures go once they have faded";
}

TEST_F(PanelTest, TheTypingDotsWaveOnWhileTheTextStreams)
{
    panel.show();
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateStreamingText(id, QStringLiteral("First"));
    // Only the visible indicators count, because others may exist in the panel without being on
    // show.
    const auto shownDots = [&] {
        QList<TypingIndicator *> shown;
        for (TypingIndicator *dots : panel.findChildren<TypingIndicator *>()) {
            if (dots->isVisible())
                shown.append(dots);
        }
        return shown;
    };
    ASSERT_EQ(shownDots().size(), 1);
    TypingIndicator *dots = shownDots().first();
    // Real time has to pass here, since the phase grows with it. The value read afterwards is the
    // mark below which a later phase must not fall.
    QTest::qWait(120);
    const double phase = dots->phaseSeconds();
    EXPECT_GT(phase, 0.1);
    for (const char *chunk : {"First words", "First words come"}) {
        state.updateStreamingText(id, QString::fromLatin1(chunk));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Compares pointers: a new indicator in the old one's place would look alike but begin its
        // wave again at every chunk of text.
        ASSERT_EQ(shownDots(), QList<TypingIndicator *>{dots}) << "the same dots, not new ones";
        EXPECT_GE(dots->phaseSeconds(), phase) << "their wave goes on";
        EXPECT_EQ(panel.findChild<SpacedText *>(QStringLiteral("streamingText"))->plainText(),
                  QString::fromLatin1(chunk));
    }
}

TEST_F(PanelTest, TheHistoryToggleSitsOnAFaintCapsule)
{
    panel.resize(680, 400); // the chat area takes the height the panel leaves it
    for (const char *question : {"one", "two"})
        state.completeQuery(state.startQuery(QString::fromLatin1(question)), response(QStringLiteral("a")));
    auto *toggle = panel.findChild<HistoryToggle *>();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->symbol(), QStringLiteral("clock.arrow.circlepath"));
    // The label is the number of exchanges so far.
    EXPECT_EQ(toggle->text(), QStringLiteral("2"));
    toggle->resize(toggle->sizeHint());
    QImage drawn(toggle->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so what is opaque in the transparent
    // image was painted by the toggle itself.
    toggle->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the capsule's corner is round";
    EXPECT_GT(qAlpha(drawn.pixel(3, toggle->height() / 2)), 0) << "the capsule behind the label's padding";
    // The taller of 11 and the line height of the font, with 8 added for the padding.
    EXPECT_EQ(toggle->sizeHint().height(), std::max(11, QFontMetrics(toggle->font()).height()) + 8);
}

} // namespace

namespace {
/// A panel shown on a clock the test moves by hand, with the question typed into its field and sent as the user
/// sends it.
class PanelMotionTest : public PanelTest
{
protected:
    PanelMotionTest()
    {
        // The base fixture does not record this notification, so it is counted here. present()
        // needs the count to know when the panel has asked for its fresh conversation, and sending
        // a question before that would see it cleared.
        center.observe(CommandBarNotifications::focusInput, &center, [this](const Notification &) { ++focusAsked; });
        present();
    }

    /// Shows the panel and waits for the fresh conversation it asks for a tenth of a second later.
    void present()
    {
        // A test may present the panel more than once, so the wait looks for a rise above the
        // earlier count, not for a fixed number.
        const int asked = focusAsked;
        panel.present();
        EXPECT_TRUE(waitUntil([&] { return focusAsked > asked; }));
    }

    // The field has to be empty and no request may be loading; otherwise the text is added to what
    // is there, or Return sends nothing.
    void ask(const QString &question)
    {
        QPlainTextEdit *field = panel.view()->input()->field();
        field->setFocus();
        QTest::keyClicks(field, question);
        QTest::keyClick(field, Qt::Key_Return);
    }

    /// Lets every motion come to rest.
    void settle()
    {
        // 100 frames of 16 ms are 1.6 s, well beyond springs of 0.35 and 0.3 s.
        for (int frame = 0; frame < 100; ++frame)
            clock.advanceBy(16);
    }

    // Gives null when no such part exists; topOf below uses the result unchecked, so the part has
    // to be there.
    QWidget *part(const char *name) const { return panel.findChild<QWidget *>(QString::fromLatin1(name)); }
    // Measured from the top of the view, so that parts with different parents can be compared.
    int topOf(const char *name) const { return part(name)->mapTo(panel.view(), QPoint()).y(); }

    int focusAsked = 0;
    // As a member it is in place before the constructor's body calls present(), so the very first
    // motion already runs on it.
    ManualAnimationDriver clock;
};
} // namespace

TEST_F(PanelMotionTest, TheCompactBarIsDrawnFiftyTwoHighWithItsFieldInTheMiddle)
{
    settle();
    EXPECT_EQ(panel.barRect().height(), 52);
    EXPECT_EQ(panel.view()->height(), 52);
    const QWidget *field = panel.view()->input()->field();
    // QRect counts pixels from 0 to 51 here, and the centre (0 + 51) / 2 is rounded down to 25.
    EXPECT_EQ(field->mapTo(panel.view(), field->rect().center()).y(), 25) << "the middle of 52 rows of pixels";
    EXPECT_EQ(panel.view()->input()->height(), 52);
}

TEST_F(PanelMotionTest, ReopenedAfterAConversationTheBarIsCompactAgain)
{
    for (const char *question : {"one", "two"}) {
        ask(QString::fromLatin1(question));
        state.completeQuery(state.latestRequestId(), response(QStringLiteral("An answer of a line.")));
        settle();
    }
    // Opening the history leaves the panel tall and in its most altered form before it is closed,
    // which is what the next showing has to undo.
    panel.findChild<HistoryToggle *>()->click();
    settle();
    EXPECT_FALSE(panel.findChild<QScrollArea *>(QStringLiteral("history"))->verticalScrollBar()->isVisible())
        << "one exchange fits the height asked for it";
    panel.dismiss();
    // Lets the closing motion finish, so that the second showing starts from rest.
    settle();
    present();
    settle();
    EXPECT_EQ(panel.barRect().height(), 52);
    EXPECT_EQ(panel.view()->input()->geometry(), QRect(0, 0, panel.view()->width(), 52));
}

/// The gap between the bottom of the upper widget and the top of the lower one.
static int gapBetween(const QWidget *upper, const QWidget *lower, const QWidget *in)
{
    // The upper height is one past the last row of pixels, so widgets that touch have a gap of 0.
    // The common widget must be an ancestor of both, as mapTo requires.
    return lower->mapTo(in, QPoint()).y() - upper->mapTo(in, QPoint(0, upper->height())).y();
}

TEST_F(PanelMotionTest, HistoryEntriesHoldTheirBubbleEightAboveTheAnswerAndSitSixteenApart)
{
    for (const char *question : {"one", "two", "three"}) {
        ask(QString::fromLatin1(question));
        state.completeQuery(state.latestRequestId(), response(QStringLiteral("Answer")));
        settle();
    }
    panel.findChild<HistoryToggle *>()->click();
    settle();
    auto *history = panel.findChild<QScrollArea *>(QStringLiteral("history"));
    // Searched inside the list only. Three questions were asked, but the latest is the current
    // exchange and not part of the history, so two entries remain.
    const QList<UserBubble *> bubbles = history->widget()->findChildren<UserBubble *>();
    const QList<ChatResponseView *> answers = history->widget()->findChildren<ChatResponseView *>();
    ASSERT_EQ(bubbles.size(), 2);
    ASSERT_EQ(answers.size(), 2);
    for (int entry = 0; entry < 2; ++entry)
        EXPECT_EQ(gapBetween(bubbles[entry], answers[entry], history->widget()), 8) << entry;
    // From the answer of the first entry to the bubble of the second, so this is the distance
    // between entries, not within one.
    EXPECT_EQ(gapBetween(answers[0], bubbles[1], history->widget()), 16);

    // The list leaves the bar's own background (and its rounded outline) showing beside its entries.
    const QImage drawn = panel.grab().toImage();
    const QPoint inList = history->mapTo(&panel, QPoint(2, history->height() / 2));
    const QWidget *header = panel.findChild<HistoryToggle *>();
    // Undoing the toggle's own x and adding 2 gives a point two pixels inside its parent, level
    // with the toggle, where only the bar's background shows. The list has to show the same colour
    // at its own edge.
    const QPoint inHeader = header->mapTo(&panel, QPoint(-header->x() + 2, header->height() / 2));
    EXPECT_EQ(drawn.pixel(inList), drawn.pixel(inHeader));
}

TEST_F(PanelMotionTest, TheAnswerMovesUpIntoTheBubblesPlaceAlongTheContentSpring)
{
    ask(QStringLiteral("Where does the answer go?"));
    settle();
    const int loadingTop = topOf("responseColumn");
    const int bubbleTop = topOf("userBubble");
    ASSERT_GT(loadingTop, bubbleTop) << "while loading, the answer's row stands below the bubble";

    state.completeQuery(state.latestRequestId(), response(QStringLiteral("Here.")));
    // The first value is read before the clock moves: the layout has already changed, but the
    // answer must still be drawn at its old place or it would jump.
    QList<int> tops{topOf("responseColumn")};
    // 40 frames of 16 ms are 0.64 s, by which time the spring of 0.35 s is taken to be at rest;
    // the last value serves as the final place.
    for (int frame = 1; frame <= 40; ++frame) {
        clock.advanceBy(16);
        tops.append(topOf("responseColumn"));
    }
    const int answerTop = tops.last();
    EXPECT_EQ(answerTop, bubbleTop) << "at rest the answer takes the bubble's place";
    EXPECT_EQ(tops.first(), loadingTop) << "the change is drawn with the answer where it was";
    const KorvexAnimation spring = KorvexAnimation::spring(0.35, 0.8);
    bool overshoots = false;
    for (int frame = 1; frame < tops.size(); ++frame) {
        // The share of the way still to go. Once the progress passes 1 it turns negative, which
        // puts the answer above its final place for a moment. The tolerance of one pixel allows
        // for tops being whole numbers.
        const double left = 1 - spring.progressAt(frame * 0.016);
        EXPECT_NEAR(tops[frame], answerTop + (loadingTop - answerTop) * left, 1.0) << frame;
        overshoots = overshoots || tops[frame] < answerTop;
    }
    EXPECT_TRUE(overshoots) << "a spring damped at 0.8 passes its place once";

    // The next question: its bubble comes in, and the answer's row moves down below it along the same spring.
    ask(QStringLiteral("And then?"));
    // Typing and sending do not move the clock, so the row is still where the answer rested.
    const int startTop = topOf("responseColumn");
    EXPECT_EQ(startTop, answerTop);
    // Two frames, 32 ms, are enough to leave the start and too few to arrive, so the row must be
    // strictly between its two places.
    clock.advanceBy(16);
    clock.advanceBy(16);
    const int early = topOf("responseColumn");
    settle();
    EXPECT_EQ(topOf("responseColumn"), loadingTop);
    EXPECT_GT(early, answerTop);
    EXPECT_LT(early, loadingTop) << "on its way down";
}
