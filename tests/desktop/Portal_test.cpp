/*
 * Checks global shortcuts registered through the desktop portal, with a fake portal on a private
 * bus that records the bound shortcuts and sends their activations back. The fixture makes the
 * registrar but no portal: a test that wants one calls startPortal() before it registers, and the
 * missing portal is tested by leaving that call out. One test goes through KorvexCommand instead
 * and reads the failure from the log. The trigger names are checked without a bus.
 */
#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"
#include "CommandIntent/IntentEngine.h"
#include "KorvexCommand/NullScreenVision.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "desktop/PortalHotkey.h"
#include "tests/desktop/support/PrivateBusFixture.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class PortalTest : public PrivateBusFixture
{
protected:
    void SetUp() override
    {
        PrivateBusFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        registrar = std::make_unique<PortalHotkeyRegistrar>(*client);
    }

    void TearDown() override
    {
        registrar.reset();
        PrivateBusFixture::TearDown();
    }

    // The reference points into the fixture's member, so a second call would destroy the fake that
    // an earlier reference names.
    FakePortal &startPortal()
    {
        portal = std::make_unique<FakePortal>(portalConnection());
        return *portal;
    }

    std::unique_ptr<PortalHotkeyRegistrar> registrar;
    std::unique_ptr<FakePortal> portal;
};

TEST_F(PortalTest, BindsTheToggleShortcutAndAnswersItsPresses)
{
    FakePortal &fake = startPortal();
    int presses = 0;
    const std::unique_ptr<GlobalHotkey> hotkey =
        runTask(registrar->registerHotkey(HotkeyDefinition::controlSpace(), [&presses] { ++presses; }));
    ASSERT_EQ(fake.boundShortcuts.size(), 1);
    EXPECT_EQ(fake.boundShortcuts.first().id, QStringLiteral("toggle-command-bar"));
    EXPECT_EQ(fake.boundShortcuts.first().properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+space"));
    fake.activate(QStringLiteral("toggle-command-bar"));
    // This id was never bound; if it were answered too, the count would reach 2.
    fake.activate(QStringLiteral("another-shortcut"));
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    // A press that must not come cannot be waited for, so a condition that stays false keeps the
    // wait going for 50 ms, time for a stray press to arrive before the count is read again.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(presses, 1);
}

TEST_F(PortalTest, DeclinedBindingIsLoggedAsAFailure)
{
    startPortal().bindAnswer = 1;
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    NotificationCenter center;
    CommandBarState chat;
    // The move leaves the fixture's pointer null, so the reset in TearDown does nothing and the
    // registrar goes with this test's shared owners.
    std::shared_ptr<PortalHotkeyRegistrar> hotkeys = std::move(registrar);
    KorvexCommand controller(KorvexCommand::Parts{center, chat, defaults, std::make_unique<IntentEngine>(),
                                                  std::make_unique<NullScreenVision>(), nullptr, hotkeys, nullptr,
                                                  nullptr});
    QStringList lines;
    // In place before configure(), which starts the registration. Being declared after the list,
    // the sink is destroyed before the lines it writes to.
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    controller.configure(CommandConfiguration::defaultConfiguration());
    // The refusal comes back over the bus, so the line may appear after configure() has returned.
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{QStringLiteral("KorvexCommand: Could not register hotkey Ctrl+Space: the shortcut "
                                                "was declined in the desktop's dialog")});
}

TEST_F(PortalTest, MissingPortalFailsTheRegistration)
{
    EXPECT_THROW(runTask(registrar->registerHotkey(HotkeyDefinition::controlSpace(), [] {})), HotkeyError);
}

TEST(PortalTrigger, NamesModifiersThenKey)
{
    using Mod = HotkeyDefinition::Modifiers;
    EXPECT_EQ(PortalHotkeyRegistrar::preferredTrigger(HotkeyDefinition::controlSpace()), QStringLiteral("CTRL+space"));
    // The modifiers are given as command, shift, option but come out as ALT, SHIFT, LOGO: the
    // order of the names does not follow the order they are listed in.
    EXPECT_EQ(PortalHotkeyRegistrar::preferredTrigger(
                  HotkeyDefinition{HotkeyDefinition::Key::k, Mod{Mod::command, Mod::shift, Mod::option}}),
              QStringLiteral("ALT+SHIFT+LOGO+k"));
}
} // namespace
