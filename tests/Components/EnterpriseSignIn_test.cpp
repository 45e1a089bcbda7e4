/*
 * Drives the enterprise sign-in of SignInView from the sheet's form to its end, with a fake
 * browser in place of a real one. The fixture gives the view a factory that builds an
 * SSOAuthService around browser.open, so a test submits a domain and then answers with
 * browser.comeBackWith, cancels the service or dismisses the sheet. Outcomes are read from the
 * sheet, the view and announced, which collects the services posted with
 * didAuthenticateNotification. What ends later is awaited with waitUntil or runTask before it is
 * checked.
 */
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTransition.h"
#include "Components/SSODomainEntryView.h"
#include "Components/SignInView.h"
#include "KorvexCoreAuth/AuthViewModel.h"
#include "KorvexCoreKit/InMemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "tests/Components/support/FakeSignInClient.h"
#include "tests/KorvexCoreAuth/support/FakeBrowser.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Nothing listens there: the services never reach a backend.
const QString siteUrl = QStringLiteral("http://127.0.0.1:1");

// The exp of 4,000,000,000 seconds since 1970 falls in the year 2096, so the success tests do not
// depend on the day they run.
QString adaToken()
{
    return unsignedToken({{QStringLiteral("sub"), QStringLiteral("user_ada")},
                          {QStringLiteral("email"), QStringLiteral("ada@acme.com")},
                          {QStringLiteral("exp"), 4'000'000'000.0}});
}

/// The enterprise sign-in of the sign-in screen, each attempt's service opening a fake browser.
class EnterpriseSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scale is set through a static function and outlives the fixture, so TearDown puts it
        // back to 1 for the tests that follow.
        KorvexTransition::setDurationScale(0);
        view.setSSOServiceFactory([this] {
            return new SSOAuthService(siteUrl, keychain, [this](const QUrl &url) { return browser.open(url); });
        });
        view.resize(800, 700);
        view.show();
        NotificationCenter::defaultCenter().observe(
            SSOAuthService::didAuthenticateNotification, &observer, [this](const Notification &notification) {
                // Kept as a QPointer, so an entry turns null instead of dangling when its service
                // is deleted.
                announced.append(qobject_cast<SSOAuthService *>(
                    notification.userInfo.value(SSOAuthService::serviceKey).value<QObject *>()));
            });
    }
    void TearDown() override { KorvexTransition::setDurationScale(1); }

    /// Opens the sheet and submits the domain through its form, as the user does.
    void submit(const QString &input)
    {
        // A failed ASSERT in this helper returns from submit only; the calling test goes on.
        view.setShowSSOSheet(true);
        ASSERT_TRUE(view.ssoSheet());
        QTest::keyClicks(view.ssoSheet()->domainField()->input(), input);
        QTest::mouseClick(view.ssoSheet()->continueButton(), Qt::LeftButton);
        ASSERT_TRUE(view.ssoSheet()->isLoading());
    }

    // Also true when the sheet is gone, so a wait ends whichever way the attempt does; the test
    // then asserts which way it was.
    bool settled() { return !view.ssoSheet() || !view.ssoSheet()->isLoading(); }

    FakeSignInClient client;
    // The model is built from client, so client must stay declared above view: members are built
    // in this order and destroyed in reverse.
    SignInView view{new AuthViewModel(client)};
    InMemoryKeychain keychain;
    FakeBrowser browser;
    QObject observer;
    QList<QPointer<SSOAuthService>> announced;
};
} // namespace

TEST_F(EnterpriseSignInTest, TheEntryIsSwitchedOff)
{
    // No button may offer SSO by its text, which is why the other tests open the sheet through
    // setShowSSOSheet.
    for (const QAbstractButton *button : view.findChildren<QAbstractButton *>())
        EXPECT_FALSE(button->text().contains(QStringLiteral("SSO")));
    EXPECT_FALSE(view.showSSOSheet());
}

TEST_F(EnterpriseSignInTest, AFailedAttemptShowsItsTextInTheSheetThatStaysOpen)
{
    submit(QStringLiteral("ada@acme.com"));
    EXPECT_EQ(browser.sent(QStringLiteral("domain")), QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("error=access_denied&error_description=No+access+for+you"));

    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    ASSERT_TRUE(view.showSSOSheet());
    EXPECT_EQ(view.ssoSheet()->errorMessage(), QStringLiteral("No access for you"));
    EXPECT_EQ(view.ssoErrorMessage(), QStringLiteral("No access for you"));
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(EnterpriseSignInTest, ACancelledAttemptShowsNoTextAndLeavesTheSheetOpen)
{
    submit(QStringLiteral("acme.com"));
    view.ssoService()->cancel();

    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    ASSERT_TRUE(view.showSSOSheet());
    // A cancel is an end without an error: loading stops, yet no text is set.
    EXPECT_EQ(view.ssoSheet()->errorMessage(), std::nullopt);
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(EnterpriseSignInTest, ASuccessClosesTheSheetAndHandsOverTheAttemptsOwnServiceOnce)
{
    submit(QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("token=") + adaToken());

    ASSERT_TRUE(waitUntil([this] { return !view.showSSOSheet(); }));
    // Stops the test before first() could read an empty list, and catches a service announced
    // twice.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first(), view.ssoService());
    ASSERT_TRUE(announced.first());
    EXPECT_TRUE(announced.first()->isAuthenticated());
    EXPECT_EQ(announced.first()->workosUserId(), QStringLiteral("user_ada"));
}

TEST_F(EnterpriseSignInTest, EachAttemptHasAServiceOfItsOwn)
{
    // A QCoro task runs at once up to its first suspension, so the view already has its service
    // and the browser its URL before runTask is called.
    auto first = view.signInWithSSO(QStringLiteral("acme.com"));
    const QPointer<SSOAuthService> firstService = view.ssoService();
    browser.comeBackWith(QStringLiteral("error=access_denied"));
    runTask(std::move(first));
    // Without an error_description the error code itself is the text.
    EXPECT_EQ(view.ssoErrorMessage(), QStringLiteral("access_denied"));

    auto second = view.signInWithSSO(QStringLiteral("acme.com"));
    // Starting again clears the previous text while the second attempt is still under way.
    EXPECT_EQ(view.ssoErrorMessage(), std::nullopt);
    EXPECT_NE(view.ssoService(), firstService.data());
    browser.comeBackWith(QStringLiteral("token=") + adaToken());
    runTask(std::move(second));

    EXPECT_EQ(browser.opened.size(), 2);
    EXPECT_TRUE(view.ssoService()->isAuthenticated());
    // Deferred deletions wait for an event loop, so they are delivered by hand before the pointer
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstService.isNull()) << "the replaced service is let go";
}

TEST_F(EnterpriseSignInTest, DismissingTheSheetEndsTheAttemptThatWaitsForTheBrowser)
{
    submit(QStringLiteral("acme.com"));
    const QPointer<SSOAuthService> service = view.ssoService();
    QTest::mouseClick(view.ssoSheet()->cancelButton(), Qt::LeftButton);

    EXPECT_FALSE(view.showSSOSheet());
    // The sheet closes with the click, while the service's return to idle is waited for.
    ASSERT_TRUE(waitUntil([&] { return service->step() == SSOStep::idle(); }));
    EXPECT_TRUE(announced.isEmpty());
}
