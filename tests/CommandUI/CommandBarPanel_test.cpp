#include "CommandUI/ChatViews.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarPanel.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/CommandBarView.h"
#include "CommandUI/PanelLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {
ChatResponse response(const QString &text, bool card = false, bool error = false)
{
    return {Uuid::random(), text,
            card ? std::optional(ActionConfirmation{QStringLiteral("New Note"), std::nullopt,
                                                    ActionConfirmation::ActionType::createdNote})
                 : std::nullopt,
            error ? std::optional(QStringLiteral("Broken")) : std::nullopt, QDateTime::currentDateTimeUtc()};
}

struct HeightCase
{
    const char *name;
    std::function<void(CommandBarState &)> arrange;
    double height;
};

class RequestedHeightTest : public ::testing::TestWithParam<HeightCase>
{
};

TEST_P(RequestedHeightTest, EstimatesFromCharacterCounts)
{
    CommandBarState state;
    GetParam().arrange(state);
    EXPECT_DOUBLE_EQ(PanelLayout::requestedHeight(state), GetParam().height);
}

void streaming(CommandBarState &state, int characters)
{
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateStreamingText(id, QString(characters, u'x'));
}

void answered(CommandBarState &state, const ChatResponse &answer)
{
    state.completeQuery(state.startQuery(QStringLiteral("q")), answer);
}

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
                       for (int index = 0; index < 9; ++index)
                           answered(s, response(QStringLiteral("a")));
                       s.setHistoryExpanded(true);
                   },
                   400}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PanelLayout, HeightIsClampedAndChangesOnlyBeyondOnePoint)
{
    EXPECT_DOUBLE_EQ(PanelLayout::clampedHeight(30, 400), 52);
    EXPECT_DOUBLE_EQ(PanelLayout::clampedHeight(1000, 400), 400);
    EXPECT_FALSE(PanelLayout::heightChanges(52, 52.5));
    EXPECT_FALSE(PanelLayout::heightChanges(52, 53));
    EXPECT_TRUE(PanelLayout::heightChanges(52, 53.5));
}

TEST(PanelLayout, FrameHangsFromTheCentreLine)
{
    const QRectF available(0, 0, 1440, 875);
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 52, 0.33), QRectF(380, 262.75, 680, 52));
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 206, 0.33), QRectF(380, 185.75, 680, 206));
    EXPECT_EQ(PanelLayout::frameOn(available, 680, 400, 0.33), QRectF(380, 88.75, 680, 400));
    EXPECT_EQ(PanelLayout::frameOn(QRectF(100, 30, 1440, 875), 680, 52, 0.33), QRectF(480, 292.75, 680, 52));
}

class PanelTest : public ::testing::Test
{
protected:
    PanelTest()
    {
        for (const QString &name :
             {CommandBarNotifications::hide, CommandBarNotifications::executeSelected,
              CommandBarNotifications::processNaturalLanguage, CommandBarNotifications::requestHeight}) {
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

    NotificationCenter center;
    CommandBarState state;
    CommandBarPanel panel{680, 400, 0.33, state, center};
    QList<Notification> posted;
};

TEST_F(PanelTest, EscapeHidesAndReturnOnThePanelDoesNothing)
{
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
    QMessageBox box(&panel);
    box.show();
    QApplication::setActiveWindow(&box);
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
    field->setPlainText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("   "));
    field->setPlainText(QStringLiteral(" word "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(postedNames(),
              (QStringList{CommandBarNotifications::requestHeight, CommandBarNotifications::processNaturalLanguage,
                           CommandBarNotifications::requestHeight}));
    const Notification &request = posted.at(1);
    EXPECT_EQ(request.userInfo.value(QStringLiteral("query")).toString(), QStringLiteral("word"));
    EXPECT_EQ(request.userInfo.value(QStringLiteral("requestId")).toULongLong(), state.latestRequestId());
    EXPECT_DOUBLE_EQ(posted.last().userInfo.value(QStringLiteral("height")).toDouble(), 206);
    EXPECT_EQ(field->toPlainText(), QString());
    posted.clear();
    field->setPlainText(QStringLiteral("again"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(postedNames().contains(CommandBarNotifications::processNaturalLanguage)) << "a request is loading";
}

TEST_F(PanelTest, ShowsStatusStreamCardAndError)
{
    const quint64 id = state.startQuery(QStringLiteral("q"));
    state.updateToolStatus(id, QStringLiteral("Reading \"Plan\"..."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("toolStatus"))->text(), QStringLiteral("Reading \"Plan\"..."));
    state.updateStreamingText(id, QStringLiteral("Partial"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("streamingText"))->text(), QStringLiteral("Partial"));
    state.completeQuery(id, response(QStringLiteral("Done"), true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("confirmationCard")), nullptr);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("responseText"))->text(), QStringLiteral("Done"));
    state.completeQuery(state.startQuery(QStringLiteral("q2")), response(QString(), false, true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("errorRow")), nullptr);
    EXPECT_TRUE(panel.findChild<QWidget *>(QStringLiteral("historyToggle"))->isVisibleTo(&panel));
}

TEST_F(PanelTest, HeightRequestsFollowTheRules)
{
    panel.applyHeight(30);
    EXPECT_DOUBLE_EQ(panel.currentHeight(), 52);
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
    center.post(CommandBarNotifications::focusInput);
    EXPECT_TRUE(state.chatHistory().isEmpty());
    EXPECT_FALSE(state.currentResponse().has_value());
}
} // namespace
