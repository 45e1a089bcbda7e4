/*
 * Drives the settings window as a user would, with clicks and key presses, and checks the widgets,
 * the stored defaults and the backend's answers. The fixture signs in an application state; open()
 * then puts new preferences and a window over that state and its defaults. A closed window is
 * deleted only when deferred deletions run, so tests flush those events and look at the guarded
 * pointer. Window tests that need a language model change the backend first, then build the state
 * anew, sign in and open the window, in that order.
 */
#include "app/settings/AccountTab.h"
#include "app/settings/AiTab.h"
#include "app/settings/CapsuleButton.h"
#include "app/settings/EditorCard.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/RowButton.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/TranscriptCardTexts.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/TranscriptContextCard.h"
#include "app/settings/UpdatesCard.h"
#include "app/state/ModelSettings.h"
#include "app/state/WordCountService.h"
#include "app/transcripts/TranscriptPreferences.h"
#include "server/BackendServer.h"

#include "app/state/support/AppStateFixture.h"
#include "support/ButtonNamed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QIcon>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {
/// A settings window over an application state signed in to the embedded backend.
class SettingsWindowTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
    }

    void TearDown() override
    {
        // The window was built on the preferences and the state, so it goes first and the base
        // class is torn down last.
        delete window.data();
        transcripts.reset();
        AppStateFixture::TearDown();
    }

    // Replaces the preferences as well as the window, so the window of an earlier call must be
    // gone by then: it was built on the preferences that are destroyed here.
    SettingsWindow &open()
    {
        transcripts = std::make_unique<TranscriptPreferences>(*defaults);
        window = new SettingsWindow(*state, *defaults, *transcripts);
        window->show();
        return *window;
    }

    static QStringList labelTexts(const QWidget &widget)
    {
        QStringList texts;
        for (const QLabel *label : widget.findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }

    std::unique_ptr<TranscriptPreferences> transcripts;
    QPointer<SettingsWindow> window;
};

/// Chips clicked on the meeting card, which starts with its defaults (Take Notes, Action Items).
struct ChoiceCase
{
    const char *name;
    // Positions in the card's chip list, clicked in order; a click on a selected chip takes its
    // action away.
    QList<int> clickedChips;
    QSet<TranscriptAction> chosen;
};

class TranscriptChoiceTest : public SettingsWindowTest, public ::testing::WithParamInterface<ChoiceCase>
{
};
} // namespace

TEST_F(SettingsWindowTest, EveryOpeningStartsOnGeneralAtItsFixedSize)
{
    open().selectTab(SettingsWindow::Tab::account);
    ASSERT_TRUE(window->accountTab());
    EXPECT_EQ(window->size(), SettingsWindow::fixedSize);
    window->close();
    // Closing only marks the window for deletion, and no event loop runs here to carry that out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "a closed window is gone; the next opening makes a new one";

    SettingsWindow &again = open();
    EXPECT_EQ(again.selectedTab(), SettingsWindow::Tab::general);
    EXPECT_TRUE(again.tabButtons()[0]->isSelected());
    EXPECT_FALSE(again.tabButtons()[2]->isSelected());
    again.selectTab(SettingsWindow::Tab::ai);
    EXPECT_EQ(again.size(), SettingsWindow::fixedSize);
}

TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindow)
{
    // A key that works closes the window, so each round opens a new one.
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        open();
        QTest::keyClick(window.data(), keys.key(), keys.keyboardModifiers());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << QKeySequence(keys).toString().toStdString();
    }
    open();
    QTest::keyClick(window.data(), Qt::Key_W);
    EXPECT_TRUE(window) << "W alone is typing";
}

TEST_F(SettingsWindowTest, TheUpdatesCardSaysThisBuildDoesNotUpdateItself)
{
    open().showUpdates();
    ASSERT_TRUE(window->generalTab());
    EXPECT_TRUE(labelTexts(*window->generalTab()->updatesCard()).contains(QStringLiteral("This build does not update itself.")));
}

TEST_F(SettingsWindowTest, GettingStartedShowsTheIntroductionAndClosesTheSettings)
{
    open();
    QAbstractButton *gettingStarted = buttonNamed(*window, QStringLiteral("Getting Started"));
    ASSERT_TRUE(gettingStarted);
    gettingStarted->click();
    // The button belongs to the window and goes with it, so it must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(state->showOnboarding());
    EXPECT_FALSE(window);
}

TEST_F(SettingsWindowTest, TheEmbeddedBackendOffersNoSignOut)
{
    open().selectTab(SettingsWindow::Tab::account);
    const QStringList texts = labelTexts(*window->accountTab());
    EXPECT_TRUE(texts.contains(QStringLiteral("This computer")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Enterprise SSO")));
    EXPECT_TRUE(texts.contains(userText + QStringLiteral("@example.com")));
    bool initials = false;
    for (const QWidget *child : window->accountTab()->findChildren<QWidget *>())
        initials = initials || child->accessibleName() == QStringLiteral("US");
    EXPECT_TRUE(initials) << "the avatar shows the address's first two characters";
    EXPECT_FALSE(window->accountTab()->signOutButton());
}

TEST_F(SettingsWindowTest, AChipTogglesItsActionAndTheSummaryFollows)
{
    open().selectTab(SettingsWindow::Tab::ai);
    const QList<TranscriptContextCard *> cards = window->aiTab()->transcriptCards();
    ASSERT_EQ(cards.size(), 3);
    TranscriptContextCard &meeting = *cards[0];
    EXPECT_EQ(meeting.summary()->text(), QStringLiteral("Take Notes, Action Items"));
    meeting.header()->click();
    EXPECT_TRUE(meeting.isExpanded());
    EXPECT_FALSE(cards[1]->isExpanded());

    meeting.chips()[2]->click(); // Summary Email
    EXPECT_EQ(meeting.summary()->text(), QStringLiteral("Take Notes, Action Items, Summary Email"));
    EXPECT_TRUE(meeting.chips()[2]->isSelected());
    EXPECT_EQ(transcripts->actions(TranscriptContextType::meeting),
              (QSet<TranscriptAction>{TranscriptAction::takeNotes, TranscriptAction::createActionItems,
                                      TranscriptAction::sendSummaryEmail}));
    // Clicks only selected chips, since a click on the others would switch them on. With the first
    // three selected, this leaves an empty set, which must be stored as such: the last check would
    // otherwise find the defaults again.
    for (CapsuleButton *chip : meeting.chips()) {
        if (chip->isSelected())
            chip->click();
    }
    EXPECT_EQ(meeting.summary()->text(), QStringLiteral("No actions configured"));

    window->selectTab(SettingsWindow::Tab::general);
    window->selectTab(SettingsWindow::Tab::ai);
    EXPECT_FALSE(window->aiTab()->transcriptCards()[0]->isExpanded()) << "a tab shown again starts collapsed";
    EXPECT_EQ(window->aiTab()->transcriptCards()[0]->summary()->text(), QStringLiteral("No actions configured"));
}

TEST_P(TranscriptChoiceTest, TheCardsChoiceIsWhatTheAgentsPreferencesReadAfterARelaunch)
{
    open().selectTab(SettingsWindow::Tab::ai);
    TranscriptContextCard &meeting = *window->aiTab()->transcriptCards()[0];
    meeting.header()->click();
    for (int chip : GetParam().clickedChips)
        meeting.chips()[chip]->click();
    EXPECT_EQ(transcripts->actions(TranscriptContextType::meeting), GetParam().chosen);
    // Writes pending values to the file, because the second store below reads them from there. Its
    // path must be that of the fixture's defaults, or the relaunch would find nothing stored.
    defaults->sync();

    UserDefaults relaunchedDefaults(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
    const TranscriptPreferences relaunched(relaunchedDefaults);
    EXPECT_EQ(relaunched.actions(TranscriptContextType::meeting), GetParam().chosen);
    EXPECT_EQ(relaunched.actions(TranscriptContextType::lecture),
              TranscriptPreferences::defaultActions(TranscriptContextType::lecture))
        << "a kind never touched keeps its defaults";
}

// Take Notes and Action Items start selected at positions 0 and 1. Clicking 1 leaves Take Notes; 0
// and 1 leave nothing, which must be read back as an empty choice and not as the defaults; 0, 1
// and 3 leave only the follow-up tasks.
INSTANTIATE_TEST_SUITE_P(
    Choices, TranscriptChoiceTest,
    ::testing::Values(ChoiceCase{"edge_oneAction", {1}, {TranscriptAction::takeNotes}},
                      ChoiceCase{"edge_none", {0, 1}, {}},
                      ChoiceCase{"nominal_otherAction", {0, 1, 3}, {TranscriptAction::createFollowUpTasks}}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, ARejectedDimensionStaysInItsFieldAndStoresNothing)
{
    open();
    EditorCard &editor = *window->generalTab()->editorCard();
    // Nothing was stored before, so switching custom on gives the fallback size, 8.5 by 11, shown
    // with one decimal.
    editor.customSwitch()->click();
    EXPECT_TRUE(editor.widthField()->isVisible());
    EXPECT_EQ(editor.widthField()->text(), QStringLiteral("8.5"));
    EXPECT_EQ(editor.heightField()->text(), QStringLiteral("11.0"));
    for (CapsuleButton *chip : editor.chips())
        EXPECT_FALSE(chip->isSelected()) << "custom dimensions select no chip";

    editor.widthField()->clear();
    // 0 is under the smallest dimension, 1, so the message appears and the stored 8.5 stays.
    QTest::keyClicks(editor.widthField(), QStringLiteral("0"));
    EXPECT_TRUE(editor.invalidMessage()->isVisible());
    EXPECT_EQ(defaults->doubleValue(WordCountService::customWidthKey), 8.5);
    editor.heightField()->clear();
    // Typed key by key, the field passes through 1, which is in range too, before it reaches 12.
    // The message stays because the width field still holds 0.
    QTest::keyClicks(editor.heightField(), QStringLiteral("12"));
    EXPECT_EQ(defaults->doubleValue(WordCountService::customHeightKey), 12.0) << "the other field's edit is stored";
    EXPECT_TRUE(editor.invalidMessage()->isVisible());

    editor.chips()[1]->click(); // Letter
    EXPECT_FALSE(editor.widthField()->isVisible());
    EXPECT_TRUE(editor.chips()[1]->isSelected());
    EXPECT_FALSE(defaults->boolValue(WordCountService::useCustomSizeKey));
}

TEST_F(SettingsWindowTest, AiModelsShowTheNamesTheBackendSends)
{
    useBackendWithModel(QUrl(QStringLiteral("http://127.0.0.1:9")));
    // The state made in SetUp belongs to the backend before the change, so it is replaced and
    // signed in again.
    state = makeState();
    adoptUser();
    open().selectTab(SettingsWindow::Tab::ai);
    const QList<QLabel *> names = window->aiTab()->modelNameLabels();
    ASSERT_EQ(names.size(), AiTab::modelRoles().size());
    // Has to come before the wait: once events run, the backend's answer may replace the name.
    EXPECT_EQ(names[0]->text(), QStringLiteral("Kimi K2")) << "the model's own name until the backend answers";
    EXPECT_TRUE(waitUntil([&] { return names[4]->text() == QStringLiteral("endpoint-model"); }));
    EXPECT_EQ(names[0]->text(), QStringLiteral("endpoint-model"));
}

TEST_F(SettingsWindowTest, AiModelsSayWhenTheBackendHasNoLanguageModel)
{
    open().selectTab(SettingsWindow::Tab::ai);
    // The label exists either way and only its visibility tells: the next test reads it as hidden,
    // not as absent.
    QLabel *note = window->aiTab()->unconfiguredNote();
    ASSERT_TRUE(note);
    EXPECT_TRUE(waitUntil([&] { return note->isVisible(); })) << "the embedded backend here has no model";
    EXPECT_EQ(note->text(),
              QStringLiteral("No language model is configured on the backend, so these models are not in use."));
    EXPECT_EQ(window->aiTab()->modelNameLabels()[0]->text(), QStringLiteral("Kimi K2")) << "the list stays";
}

TEST_F(SettingsWindowTest, AConfiguredBackendShowsNoSuchNote)
{
    useBackendWithModel(QUrl(QStringLiteral("http://127.0.0.1:9")));
    state = makeState();
    adoptUser();
    open().selectTab(SettingsWindow::Tab::ai);
    const QList<QLabel *> names = window->aiTab()->modelNameLabels();
    // Waiting for a name shows that the backend has answered; a note hidden before that would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return names[4]->text() == QStringLiteral("endpoint-model"); }));
    EXPECT_FALSE(window->aiTab()->unconfiguredNote()->isVisible());
}

TEST_F(SettingsWindowTest, TheSymbolsAreShippedWithTheProgramWhateverTheIconTheme)
{
    const QString theme = QIcon::themeName();
    // With a theme that does not exist, a symbol cannot come from the one set before. The guard
    // holds the old name by value and restores it even when an ASSERT leaves the test early.
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    const auto restore = qScopeGuard([theme] { QIcon::setThemeName(theme); });
    QStringList used{QStringLiteral("gearshape"), QStringLiteral("cpu"), QStringLiteral("person.circle"),
                     QStringLiteral("chevron.up"), QStringLiteral("chevron.down"), QStringLiteral("chevron.left"),
                     QStringLiteral("chevron.right"), QStringLiteral("sparkles"),
                     QStringLiteral("text.badge.checkmark"), QStringLiteral("text.cursor"),
                     QStringLiteral("checkmark.circle.fill")};
    // Taken from the lists of all contexts and actions, so a new one listed there is tested
    // without a change here.
    for (TranscriptContextType context : allTranscriptContextTypes())
        used.append(TranscriptCardTexts::iconName(context));
    for (TranscriptAction action : allTranscriptActions())
        used.append(::iconName(action));
    for (const QString &name : used) {
        const QImage drawn = SettingsIcons::pixmap(name, 16, Qt::red).toImage();
        ASSERT_FALSE(drawn.isNull()) << name.toStdString();
        // An image can be valid and still blank, so pixels that are not fully transparent are
        // counted; more than 10 must be there.
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 0;
        }
        EXPECT_GT(inked, 10) << name.toStdString() << " is drawn";
    }

    open();
    for (CapsuleButton *tab : window->tabButtons()) {
        // Same text but no symbol. The font and margins given here must match those of the tabs,
        // or they and not the symbol could account for the difference in width.
        CapsuleButton plain(tab->text(), {}, korvexFont(KorvexTextStyle::subheadline), QMargins(16, 10, 16, 10));
        EXPECT_GT(tab->sizeHint().width(), plain.sizeHint().width()) << "each tab keeps room for its symbol";
    }
}

TEST_F(SettingsWindowTest, TheBackendNamesOnlyTheIdsItMaps)
{
    LlmSettings settings;
    settings.url = QUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.apiKey = QStringLiteral("secret-key");
    // Two ids are asked for and only the first is mapped, so the answer must leave the second out
    // instead of repeating it or naming it null.
    settings.modelMap = {{QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("llama3.1:8b")}};
    BackendServer configured(QDir(dataDir()).filePath(QStringLiteral("backend-names")), settings);
    const QJsonArray ids{QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("openai/gpt-oss-20b")};
    // The ids travel as JSON text inside one string argument, not as an array.
    const QJsonObject args{
        {QStringLiteral("ids"), QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))}};

    const QJsonValue named = runTask(
        configured.core().call(Identity{userText}, FunctionKind::query, QStringLiteral("llm:modelNames"), args));
    EXPECT_EQ(named[QStringLiteral("configured")].toBool(), true);
    EXPECT_EQ(named[QStringLiteral("names")].toObject(),
              (QJsonObject{{QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("llama3.1:8b")}}));
    // The configured key and host are known to the backend and must not appear in its answer.
    EXPECT_FALSE(QJsonDocument(named.toObject()).toJson().contains("secret-key"));
    EXPECT_FALSE(QJsonDocument(named.toObject()).toJson().contains("127.0.0.1"));

    const QJsonValue unconfigured = runTask(
        server->core().call(Identity{userText}, FunctionKind::query, QStringLiteral("llm:modelNames"), args));
    // The fallback is true, so a missing or mistyped field fails the check instead of passing as
    // false.
    EXPECT_EQ(unconfigured[QStringLiteral("configured")].toBool(true), false);
    EXPECT_TRUE(unconfigured[QStringLiteral("names")].toObject().isEmpty());
}

TEST_F(SettingsWindowTest, FactCheckingIsTheSuggestionsSwitch)
{
    // The settings object is shared by the whole process, so the test sets its own starting value;
    // the last change also leaves it switched on for later tests.
    ModelSettings::shared().setSuggestionsEnabled(true);
    open();
    SettingsSwitch *factChecking = window->generalTab()->factCheckingSwitch();
    EXPECT_TRUE(factChecking->isChecked());
    factChecking->click();
    EXPECT_FALSE(ModelSettings::shared().suggestionsEnabled());
    ModelSettings::shared().setSuggestionsEnabled(true);
    EXPECT_TRUE(factChecking->isChecked()) << "the switch follows the setting changed elsewhere";
}
