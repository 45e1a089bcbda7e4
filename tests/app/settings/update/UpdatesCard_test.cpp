/*
 * Drives a real UpdateManager and the UpdatesCard built on it against a local HTTPS server, and
 * reads the outcome back from the card's child widgets. The fixture signs an archive with a fresh
 * key pair, routes a JSON record and that archive on the server, and hands out options pointing at
 * both. Each fixture test builds the manager first and the card on top of it, then moves the state
 * by clicking named buttons or by running the manager's tasks. The elapsed-time text is checked on
 * its own, without manager or server.
 */
#include "Components/KorvexGlassPanel.h"
#include "Components/KorvexTokens.h"
#include "app/settings/SettingsSpinner.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/UpdatesCard.h"
#include "app/settings/update/UpdateManager.h"
#include "platform/UserDefaults.h"
#include "support/ButtonNamed.h"
#include "support/LocalHttpsServer.h"
#include "support/RunTask.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so keys, routes and stored settings never carry over.
// The member order matters: defaults takes its path from folder, so folder must be constructed
// before it and is removed only after it is gone.
class UpdatesCardTest : public testing::Test
{
protected:
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.ini")};
    LocalHttpsServer server;
    // Both keys get their full size up front because crypto_sign_keypair writes a fixed number of
    // bytes into the buffers it is given and cannot grow them.
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    // Ten bytes repeated 100 times, so 1000 bytes. The hash and the signature in SetUp are
    // computed from exactly these bytes.
    QByteArray archive = QByteArray("PK\3\4 card ").repeated(100);

    void SetUp() override
    {
        // sodium_init gives 0 the first time, 1 when the library is already running and -1 on
        // failure. SetUp runs once per test in the same process, so 1 has to pass as well.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
        QByteArray signature(crypto_sign_BYTES, '\0');
        // The null argument skips the length output, since a detached signature always has
        // crypto_sign_BYTES bytes.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(archive.constData()), archive.size(),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        // The hash goes out as hex and the signature as base64, both taken from the archive routed
        // below, so the download matches its record. The notes carry markup for the plain-text
        // test to find.
        const QJsonObject record{
            {"version", "1.3.0"},
            {"downloadURL", server.url("/a.zip").toString()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
            {"ed25519Signature", QString::fromLatin1(signature.toBase64())},
            {"releaseNotes", "<b>bold</b> <img src=x>"}};
        server.route("/appcast.json", {200, QJsonDocument(record).toJson(), {}, true, false});
        server.route("/a.zip", {200, archive, {}, true, false});
    }

    // With inPlace false, installRoot stays unset, which makes the download-only setup. The
    // options hold a pointer to the fixture's defaults, so a manager made from them must not
    // outlive the fixture; the tests keep theirs as locals.
    UpdateManagerOptions options(bool inPlace = true)
    {
        UpdateManagerOptions options;
        options.defaults = &defaults;
        options.defaultFeedUrl = server.url("/appcast.json").toString();
        options.publicKey = publicKey;
        // 1.2.0 is older than the 1.3.0 in the record, so a check finds an update unless a test
        // changes this.
        options.currentVersion = VersionNumber{1, 2, 0, {}};
        options.updatesDir = folder.filePath("updates");
        options.downloadsDir = folder.filePath("Downloads");
        if (inPlace)
            options.installRoot = folder.filePath("root");
        // The server makes its own certificate, which no system store knows. Without this entry
        // the TLS connection would be refused.
        options.trustedCertificates = server.certificates();
        options.upToDateShown = 10s;
        return options;
    }

    // Asks isHidden and not isVisible: the tests that use this never show the card, so isVisible
    // would be false for every label.
    static QStringList texts(const QWidget &card)
    {
        QStringList shown;
        for (const QLabel *label : card.findChildren<QLabel *>()) {
            if (!label->isHidden() && !label->text().isEmpty())
                shown << label->text();
        }
        return shown;
    }

    // Leaves out the automatic-check switch by the start of its name. Hidden buttons are not
    // filtered out, so an empty result means the card holds no other button at all.
    static QStringList actions(const QWidget &card)
    {
        QStringList names;
        for (const QAbstractButton *button : card.findChildren<QAbstractButton *>()) {
            if (!button->accessibleName().startsWith("Automatically"))
                names << button->accessibleName();
        }
        return names;
    }
};

TEST_F(UpdatesCardTest, ShowsEachStateWithItsActions)
{
    UpdateManager manager(options());
    UpdatesCard card(manager);
    EXPECT_EQ(actions(card), QStringList{"Check Now"});
    EXPECT_FALSE(texts(card).join('|').contains("Last checked")) << "no check has succeeded yet";

    buttonNamed(card, "Check Now")->click();
    // The server answers on this same thread, so no reply can arrive before events are processed.
    // The card must therefore have changed during the click itself.
    EXPECT_TRUE(texts(card).contains("Checking..."));
    EXPECT_TRUE(actions(card).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return manager.state().kind() == UpdateState::Kind::Available; }));
    EXPECT_TRUE(texts(card).contains("Version 1.3.0 available"));
    EXPECT_EQ(actions(card), (QStringList{"Update", "Skip"}));
    EXPECT_TRUE(texts(card).contains("Last checked: 0 seconds ago"));

    buttonNamed(card, "Update")->click();
    EXPECT_TRUE(texts(card).contains("Downloading..."));
    EXPECT_EQ(card.findChildren<QProgressBar *>().size(), 1);
    EXPECT_EQ(actions(card), QStringList{"Cancel"});
    ASSERT_TRUE(waitUntil([&] { return manager.state() == UpdateState::readyToInstall(); }));
    EXPECT_TRUE(texts(card).contains("Ready to install"));
    EXPECT_EQ(actions(card), QStringList{"Install & Relaunch"});
}

TEST_F(UpdatesCardTest, ServerTextIsPlainText)
{
    UpdateManager manager(options());
    UpdatesCard card(manager);
    runTask(manager.checkForUpdates(true));
    // Without this flag the loop would also pass if the notes were missing from the card.
    bool notesShown = false;
    for (const QLabel *label : card.findChildren<QLabel *>()) {
        // A QLabel starts with Qt::AutoText, which renders anything that looks like HTML as rich
        // text. Each label must be set to plain text, not just the one with the notes.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        notesShown = notesShown || label->text() == "<b>bold</b> <img src=x>";
    }
    EXPECT_TRUE(notesShown);

    // Routing a path again replaces its earlier answer. The error text includes the response body,
    // so markup from a failing server reaches the card too.
    server.route("/appcast.json", {404, "<h1>gone</h1>", {}, true, false});
    runTask(manager.checkForUpdates(true));
    EXPECT_TRUE(texts(card).contains(QString("HTTP 404 from %1: <h1>gone</h1>").arg(server.url("/appcast.json").toString())));
    EXPECT_EQ(actions(card), QStringList{"Check Now"});
}

TEST_F(UpdatesCardTest, CancelReturnsToIdleAndKeepsTheOffer)
{
    // The archive request is accepted but never answered, so the download is sure to be still
    // running when Cancel is clicked.
    server.route("/a.zip", {200, {}, {}, true, true});
    UpdateManager manager(options());
    UpdatesCard card(manager);
    runTask(manager.checkForUpdates(true));
    buttonNamed(card, "Update")->click();
    buttonNamed(card, "Cancel")->click();
    EXPECT_EQ(manager.state(), UpdateState::idle());
    // Cancelling resets the state but not the manifest the check had found.
    EXPECT_TRUE(manager.availableManifest().has_value());
    EXPECT_EQ(actions(card), QStringList{"Check Now"});
}

TEST_F(UpdatesCardTest, ADownloadOnlyBuildShowsWhereTheArchiveWasSaved)
{
    UpdateManager manager(options(false));
    UpdatesCard card(manager);
    runTask(manager.checkForUpdates(true));
    runTask(manager.downloadUpdate());
    EXPECT_TRUE(texts(card).contains("Saved to " + folder.filePath("Downloads/Folivo-1.3.0.zip")));
    EXPECT_EQ(actions(card), (QStringList{"Show in Folder", "Check Now"}));
    buttonNamed(card, "Check Now")->click();
    // A click gives no task to run to its end, so the test waits for the state to leave Checking
    // and does not fix which state follows.
    ASSERT_TRUE(waitUntil([&] { return manager.state().kind() != UpdateState::Kind::Checking; }));
    EXPECT_TRUE(texts(card).contains("Saved to " + folder.filePath("Downloads/Folivo-1.3.0.zip")))
        << "the release already saved is not offered again";
}

TEST_F(UpdatesCardTest, ABuildWithoutAKeySaysItDoesNotUpdateItself)
{
    UpdateManagerOptions bare = options();
    // The feed and the versions still offer an update, so the missing key alone accounts for the
    // disabled card.
    bare.publicKey.clear();
    UpdateManager manager(bare);
    UpdatesCard card(manager);
    EXPECT_TRUE(texts(card).contains("This build does not update itself."));
    EXPECT_TRUE(actions(card).isEmpty());
    QAbstractButton *toggle = buttonNamed(card, "Automatically Check for Updates");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked()) << "no check runs, whatever is stored";
}

TEST_F(UpdatesCardTest, TheSwitchIsTheStoredAutoCheck)
{
    UpdateManager manager(options());
    UpdatesCard card(manager);
    QAbstractButton *toggle = buttonNamed(card, "Automatically Check for Updates");
    ASSERT_TRUE(toggle);
    // Nothing has been stored yet, so this shows that automatic checks are on by default.
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    // The fallback passed here is true, so false can only come from a value the click has stored.
    EXPECT_FALSE(defaults.boolValue(UpdateManager::autoCheckKey, true));
}

TEST_F(UpdatesCardTest, TheCardIsAGlassCardWithTheSharedSwitchAndDrawnButtons)
{
    UpdateManager manager(options());
    UpdatesCard card(manager);
    EXPECT_TRUE(card.findChild<KorvexGlassPanel *>()) << "the section sits in its card";
    EXPECT_TRUE(qobject_cast<SettingsSwitch *>(buttonNamed(card, "Automatically Check for Updates")));
    runTask(manager.checkForUpdates(true));
    // Only the window colour changes between the rounds, and the main button must follow it: black
    // with a white title on light, white with a black title on dark. The button is looked up again
    // after each palette change instead of keeping an older pointer.
    for (const bool dark : {false, true}) {
        QPalette palette = card.palette();
        palette.setColor(QPalette::Window, dark ? QColor(20, 20, 20) : QColor(245, 245, 245));
        card.setPalette(palette);
        auto *update = qobject_cast<CardActionButton *>(buttonNamed(card, "Update"));
        ASSERT_TRUE(update);
        EXPECT_EQ(update->fillColor(), dark ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_EQ(update->titleColor(), dark ? QColor(Qt::black) : QColor(Qt::white));
    }
    EXPECT_EQ(qobject_cast<CardActionButton *>(buttonNamed(card, "Skip"))->look(), CardActionButton::Look::quiet);
}

/// How a status text of the card is drawn: its style's size, its weight and its colour's strength.
struct StatusLook
{
    qreal pointSize;
    int weight;
    QColor colour;
};

// Takes the first label whose text matches exactly. A function that returns a value cannot use the
// ASSERT macros, so a missing text records a failure and gives back an empty look, and the test
// runs on.
StatusLook lookOf(const QWidget &card, const QString &text)
{
    for (const QLabel *label : card.findChildren<QLabel *>()) {
        if (label->text() == text)
            return {label->font().pointSizeF(), label->font().weight(), label->palette().color(QPalette::WindowText)};
    }
    ADD_FAILURE() << "no text " << text.toStdString();
    return {};
}

TEST_F(UpdatesCardTest, EachStatusHasItsStyleSpinnerAndCheck)
{
    UpdateManager manager(options());
    UpdatesCard card(manager);
    card.show();
    // The expected size comes from the shared style, so a change to that style does not break this
    // test.
    const qreal subheadline = korvexFont(KorvexTextStyle::subheadline).pointSizeF();
    const QColor text = card.palette().color(QPalette::WindowText);

    buttonNamed(card, "Check Now")->click();
    const StatusLook checking = lookOf(card, "Checking...");
    EXPECT_EQ(checking.pointSize, subheadline);
    // QColor keeps alpha as an integer and returns it as a floating-point number, so the
    // comparison allows 0.01 either way.
    EXPECT_NEAR(checking.colour.alphaF(), 0.6, 0.01) << "secondary";
    const QList<SettingsSpinner *> spinners = card.findChildren<SettingsSpinner *>();
    ASSERT_EQ(spinners.size(), 1) << "a small spinner beside it";
    EXPECT_TRUE(waitUntil([&] { return spinners.first()->isSpinning(); }));

    ASSERT_TRUE(waitUntil([&] { return manager.state().kind() == UpdateState::Kind::Available; }));
    // The spinner has to be gone from the child tree; hiding it would not be enough.
    EXPECT_TRUE(card.findChildren<SettingsSpinner *>().isEmpty());
    const StatusLook offered = lookOf(card, "Version 1.3.0 available");
    EXPECT_EQ(offered.pointSize, subheadline);
    EXPECT_EQ(offered.weight, QFont::Medium);

    buttonNamed(card, "Update")->click();
    EXPECT_NEAR(lookOf(card, "Downloading...").colour.alphaF(), 0.6, 0.01);
    ASSERT_TRUE(waitUntil([&] { return manager.state() == UpdateState::readyToInstall(); }));
    const StatusLook ready = lookOf(card, "Ready to install");
    EXPECT_EQ(ready.weight, QFont::Medium);
    EXPECT_EQ(ready.colour, text) << "primary";

    server.route("/appcast.json", {404, "gone", {}, true, false});
    // A second manager and card reach the error from a fresh start, not from the ready-to-install
    // state above. They share the fixture's settings, folders and server.
    UpdateManager failing(options());
    UpdatesCard failed(failing);
    runTask(failing.checkForUpdates(true));
    ASSERT_EQ(failing.state().kind(), UpdateState::Kind::Error);
    const StatusLook error = lookOf(failed, failing.state().message());
    EXPECT_EQ(error.pointSize, korvexFont(KorvexTextStyle::caption2).pointSizeF()) << "caption";
    EXPECT_GT(error.colour.red(), 200);
    EXPECT_LT(error.colour.green(), 50);
}

TEST_F(UpdatesCardTest, UpToDateShowsAGreenCheck)
{
    UpdateManagerOptions current = options();
    // Equal to the version on offer, with no build on this side, so the record does not count as
    // newer.
    current.currentVersion = VersionNumber{1, 3, 0, {}};
    UpdateManager manager(current);
    UpdatesCard card(manager);
    runTask(manager.checkForUpdates(true));
    ASSERT_EQ(manager.state().kind(), UpdateState::Kind::UpToDate);
    EXPECT_NEAR(lookOf(card, "Up to date").colour.alphaF(), 0.6, 0.01);
    auto *check = card.findChild<QLabel *>("upToDateCheck");
    ASSERT_TRUE(check);
    const QImage drawn = check->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull());
    // Samples one pixel a quarter of the way in and at half height. Grey, white and fully
    // transparent pixels have equal red and green, so the margin of 50 rejects them while leaving
    // the shade of green open.
    const QColor middle = drawn.pixelColor(drawn.width() / 4, drawn.height() / 2);
    EXPECT_GT(middle.green(), middle.red() + 50) << "green";
}

TEST(UpdatesCardElapsed, NamesTheTwoLargestUnits)
{
    // Both times are passed in, so the results do not depend on the clock.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    EXPECT_EQ(UpdatesCard::elapsedText(start, start.addSecs(1)), "1 second ago");
    // 7509 seconds are 2 hours, 5 minutes and 9 seconds; the 9 seconds are dropped as the third
    // unit. In the same way 262860 seconds below lose their last minute.
    EXPECT_EQ(UpdatesCard::elapsedText(start, start.addSecs(2 * 3600 + 5 * 60 + 9)), "2 hours, 5 minutes ago");
    EXPECT_EQ(UpdatesCard::elapsedText(start, start.addSecs(60)), "1 minute ago");
    EXPECT_EQ(UpdatesCard::elapsedText(start, start.addSecs(3 * 86400 + 3600 + 60)), "3 days, 1 hour ago");
    // An end before the start, as after the clock is set back, counts as zero and not as a
    // negative time.
    EXPECT_EQ(UpdatesCard::elapsedText(start, start.addSecs(-5)), "0 seconds ago");
}

} // namespace
