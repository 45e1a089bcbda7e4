/*
 * Signs a user out through the settings window and checks what remains afterwards. The fixture
 * starts the backend, mints a token, builds a device from it and opens the window on the account
 * tab; signOutAnswering then clicks through the confirmation, and the tests watch the device's
 * state and the shared sign-in client. That client is one object for the whole process, so
 * teardown signs it out as well.
 */
#include "app/settings/AccountTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/transcripts/TranscriptPreferences.h"

#include "app/state/support/Device.h"
#include "app/state/support/StandaloneBackend.h"
#include "support/ButtonNamed.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace {
/// The settings of a user signed in to a standalone server run as a process of its own.
class SettingsSignOutTest : public TempFoldersTest
{
protected:
    inline static const QString userText = QStringLiteral("user_settings");

    void SetUp() override
    {
        TempFoldersTest::SetUp();
        backend = std::make_unique<StandaloneBackend>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        // A failed ASSERT here leaves SetUp; GoogleTest then skips the test body but still runs
        // TearDown, which meets an empty window and device.
        ASSERT_TRUE(backend->start());
        const QString token = backend->mintToken(userText, Device::emailOf(userText));
        ASSERT_FALSE(token.isEmpty());
        device = std::make_unique<Device>(userText, backend->url(), token);
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
        transcripts = std::make_unique<TranscriptPreferences>(*defaults);
        window = new SettingsWindow(device->state(), *defaults, *transcripts);
        window->show();
        window->selectTab(SettingsWindow::Tab::account);
    }

    void TearDown() override
    {
        // The window goes before the state it was built on, and the device before the backend it
        // talks to. The pointer is null if the window has already gone, and deleting null does
        // nothing.
        delete window.data();
        device.reset();
        Device::settleAfterDevice();
        SignInClient::shared().signOut();
        backend.reset();
        TempFoldersTest::TearDown();
    }

    /// Presses "Sign Out" on the card and answers the confirmation with the button.
    void signOutAnswering(const QString &answer)
    {
        ASSERT_TRUE(window->accountTab()->signOutButton());
        window->accountTab()->signOutButton()->click();
        // The click returns while the question is still open, which is what lets the test fetch
        // and answer it.
        QMessageBox *confirmation = window->signOutConfirmation();
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->text(), QStringLiteral("Are you sure you want to sign out?"));
        QAbstractButton *button = buttonNamed(*confirmation, answer);
        ASSERT_TRUE(button);
        button->click();
        // No event loop runs here, so deferred deletions are carried out by hand; the cancel test
        // expects the confirmation to be gone afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool showsNotSignedIn() const
    {
        for (const QLabel *label : window->accountTab()->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("Not signed in"))
                return true;
        }
        return false;
    }

    std::unique_ptr<StandaloneBackend> backend;
    std::unique_ptr<Device> device;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TranscriptPreferences> transcripts;
    QPointer<SettingsWindow> window;
};
} // namespace

TEST_F(SettingsSignOutTest, CancelChangesNothing)
{
    QSignalSpy reset(&device->state(), &AppState::sessionReset);

    signOutAnswering(QStringLiteral("Cancel"));

    EXPECT_FALSE(window->signOutConfirmation());
    // The condition is never true, so this waits the full 50 ms and gives a late sign-out time to
    // show.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(device->state().currentUser().has_value());
    EXPECT_TRUE(SignInClient::shared().user().has_value());
    EXPECT_TRUE(window->accountTab()->signOutButton());
}

TEST_F(SettingsSignOutTest, SignOutSignsOutOnceAndTheWindowStays)
{
    QSignalSpy reset(&device->state(), &AppState::sessionReset);
    QSignalSpy events(&SignInClient::shared(), &SignInClient::authEvent);

    signOutAnswering(QStringLiteral("Sign Out"));

    ASSERT_TRUE(waitUntil([&] { return !device->state().currentUser().has_value(); }));
    // The wait above ends as soon as the user is gone; these further 100 ms would let a second
    // reset or event arrive and break the counts of 1.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(events.count(), 1);
    EXPECT_FALSE(SignInClient::shared().user().has_value());
    ASSERT_TRUE(window) << "the settings stay open";
    EXPECT_TRUE(showsNotSignedIn());
    EXPECT_FALSE(window->accountTab()->signOutButton());
}

TEST_F(SettingsSignOutTest, AStandaloneServerIsAFolivoAccount)
{
    bool folivoAccount = false;
    for (const QLabel *label : window->accountTab()->findChildren<QLabel *>())
        folivoAccount = folivoAccount || label->text() == QStringLiteral("Folivo account");
    EXPECT_TRUE(folivoAccount);
}
