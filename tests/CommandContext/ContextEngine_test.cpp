/*
 * Checks what the context engine gathers for a command: the clipboard text, the window that was
 * active before the panel opened, and the tab address and title parsed from a browser script's
 * answer. FixedWindow plays the desktop's active window. The clipboard is the application's real
 * one, shared by the tests, so each test that checks its text first puts its own content there.
 */
#include "CommandContext/BrowserTabScripts.h"
#include "CommandContext/ContextEngine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {
// The window is a public field so that a test can move the focus between two calls of the engine.
// Until it is set, there is no active window.
class FixedWindow : public ActiveWindowSource
{
public:
    std::optional<ActiveWindowInfo> activeWindow() const override { return window; }
    std::optional<ActiveWindowInfo> window;
};

// Puts text on the clipboard, with the MIME entry by which password managers mark a secret if
// asked.
void copy(const QString &text, bool secret)
{
    // The clipboard takes ownership in setMimeData(), so this is not deleted here.
    auto *data = new QMimeData;
    data->setText(text);
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST(ContextEngine, SecretClipboardCountsAsAbsent)
{
    copy(QStringLiteral("hunter2"), true);
    EXPECT_EQ(ContextEngine::clipboardText(*QGuiApplication::clipboard()), std::nullopt);
    // The same path without the hint gives the text back, so it is the hint that made the first
    // copy absent.
    copy(QStringLiteral("plain words"), false);
    EXPECT_EQ(ContextEngine::clipboardText(*QGuiApplication::clipboard()), QStringLiteral("plain words"));
}

TEST(ContextEngine, ClipboardWithoutTextIsAbsent)
{
    auto *data = new QMimeData;
    // With image data alone the answer must be nullopt, not an empty string, so that callers can
    // tell that there was no text.
    data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(ContextEngine::clipboardText(*QGuiApplication::clipboard()), std::nullopt);
}

TEST(ContextEngine, KeepsTheWindowNotedBeforeThePanelShowed)
{
    auto windows = std::make_shared<FixedWindow>();
    windows->window = ActiveWindowInfo{42, 7, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    ContextEngine engine(windows);
    // This has to come before the panel takes the focus. captureContext() uses the window noted
    // here; if it asked the source again, it would report window 43, the panel's own.
    engine.noteActiveWindow();
    // The panel took the focus afterwards; the user's window is still the one captured.
    windows->window = ActiveWindowInfo{43, 8, QStringLiteral("folivo"), QStringLiteral("Folivo")};
    copy(QStringLiteral("copied"), false);
    const KorvexCommandContext context = engine.captureContext();
    EXPECT_EQ(context.activeAppBundleId, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(context.activeAppName, QStringLiteral("Text Editor"));
    EXPECT_EQ(context.clipboardText, QStringLiteral("copied"));
    EXPECT_FALSE(context.selectedText || context.browserUrl || context.browserTitle);
    EXPECT_EQ(engine.activeWindow()->windowId, 42u);
}

TEST(ContextEngine, NoWindowSourceGivesNoApplication)
{
    // Without a source, noting the window must still be harmless and leave the application absent.
    ContextEngine engine;
    engine.noteActiveWindow();
    EXPECT_FALSE(engine.captureContext().activeAppBundleId.has_value());
}

// In the expected values nullopt means the part is absent, which is different from an empty
// string.
struct AnswerCase
{
    const char *name;
    const char *answer;
    std::optional<QString> url;
    std::optional<QString> title;
};

class TabAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(TabAnswerTest, SplitsAtTheSeparator)
{
    const BrowserTabScripts::TabInfo info = BrowserTabScripts::parseAnswer(QString::fromUtf8(GetParam().answer));
    EXPECT_EQ(info.url, GetParam().url);
    EXPECT_EQ(info.title, GetParam().title);
}

// Cuts at every "|||" and uses the first two parts: "u|||Ti|||tle" gives the address "u" and the
// title "Ti", and "tle" is dropped. Without a separator the whole answer is the address. An empty
// answer, which the Arc script returns when no window is open, gives neither. The row names serve
// as test names, so they must hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, TabAnswerTest,
    ::testing::Values(AnswerCase{"both", "https://a.b|||Title", QStringLiteral("https://a.b"), QStringLiteral("Title")},
                      AnswerCase{"titleHoldsSeparator", "u|||Ti|||tle", QStringLiteral("u"), QStringLiteral("Ti")},
                      AnswerCase{"noSeparator", "https://a.b", QStringLiteral("https://a.b"), std::nullopt},
                      AnswerCase{"empty", "", std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BrowserTabScripts, ScriptsPerBrowser)
{
    EXPECT_EQ(BrowserTabScripts::supportedBrowsers().size(), 6);
    // A browser or application without a script gives nullopt, so callers must check before they
    // dereference.
    EXPECT_EQ(BrowserTabScripts::scriptFor(QStringLiteral("org.mozilla.firefox")), std::nullopt);
    EXPECT_EQ(BrowserTabScripts::scriptFor(QStringLiteral("com.apple.finder")), std::nullopt);
    const QString arc = *BrowserTabScripts::scriptFor(QStringLiteral("company.thebrowser.Browser"));
    // The whole script is compared because its parts depend on each other: the "|||" it joins with
    // is the separator parseAnswer() splits at, and the last line supplies the empty answer.
    EXPECT_EQ(arc, QStringLiteral("tell application \"Arc\"\n"
                                  "    if (count of windows) > 0 then\n"
                                  "        set activeTab to active tab of front window\n"
                                  "        set tabURL to URL of activeTab\n"
                                  "        set tabTitle to title of activeTab\n"
                                  "        return tabURL & \"|||\" & tabTitle\n"
                                  "    end if\n"
                                  "end tell\n"
                                  "return \"\""));
    const QString safari = *BrowserTabScripts::scriptFor(QStringLiteral("com.apple.Safari"));
    // Safari's tab is asked for its name where Arc's is asked for its title, so this line must
    // differ between the scripts.
    EXPECT_TRUE(safari.contains(QStringLiteral("        set tabTitle to name of currentTab\n")));
    EXPECT_TRUE(safari.startsWith(QStringLiteral("tell application \"Safari\"\n")));
}
} // namespace
