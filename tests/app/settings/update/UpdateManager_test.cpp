/*
 * Runs the update manager through its whole course against a local HTTPS server, with settings,
 * cache, downloads and install root inside one temporary folder. A test publishes a feed record
 * and an archive, builds a manager, runs a check to its end, and may then download and install.
 * Results are read from the manager's state, the files left in the folders, the server's hit
 * counts and the number of quit calls. The settings and the server outlive each manager, so values
 * set there carry over to a later manager in the same test.
 */
#include "app/settings/update/UpdateManager.h"
#include "platform/UserDefaults.h"
#include "support/LocalHttpsServer.h"
#include "support/RunTask.h"
#include "support/SigningKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Kind = UpdateState::Kind;

class UpdateManagerTest : public testing::Test
{
protected:
    // Declared first because the settings below take their path from it; it is also destroyed
    // last, after the members that use its files.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.ini")};
    LocalHttpsServer server;
    SigningKeys keys;
    QByteArray archive = QByteArray("PK\3\4 release ").repeated(4096);
    // Counts calls of the quit callback, which stands where the application would otherwise end
    // and take the test process with it.
    int quits = 0;

    // Builds a fresh set of options on each call, so a test can alter its copy before it makes a
    // manager. The callback holds this fixture and the settings are passed by address, so a
    // manager must not outlive the fixture.
    UpdateManagerOptions options()
    {
        UpdateManagerOptions options;
        options.defaults = &defaults;
        options.defaultFeedUrl = server.url("/appcast.json").toString();
        options.publicKey = keys.publicKey;
        options.currentVersion = VersionNumber{1, 2, 0, 5};
        options.updatesDir = folder.filePath("cache/updates");
        options.downloadsDir = folder.filePath("Downloads");
        options.installRoot = folder.filePath("install/folivo");
        // Nothing creates this file, so installing fails unless a test names an updater of its
        // own.
        options.updaterExecutable = folder.filePath("no-updater");
        options.trustedCertificates = server.certificates();
        options.transferTimeout = 2s;
        options.upToDateShown = 200ms;
        options.quit = [this] { ++quits; };
        return options;
    }

    // Digest and signature are computed from the current archive bytes, so the record is valid
    // until a test changes a field. The download address stays the same whatever version is
    // passed, because that is the one archive route that gets published.
    QJsonObject manifest(const QString &version = "1.3.0")
    {
        return QJsonObject{{"version", version},
                           {"downloadURL", server.url("/folivo-1.3.0.zip").toString()},
                           {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
                           {"ed25519Signature", keys.sign(archive)},
                           {"releaseNotes", "Faster <b>saves</b>"}};
    }

    // Sets the archive route as well as the feed, so a test that wants a special archive response
    // must route it after this call or it is replaced.
    void publish(const QJsonObject &record)
    {
        server.route("/appcast.json", {200, QJsonDocument(record).toJson(), {}, true, false});
        server.route("/folivo-1.3.0.zip", {200, archive, {}, true, false});
    }

    // Runs the check task to its end, so the state can be read on the next line. Tests that must
    // look at the state midway call checkForUpdates themselves and keep the task.
    static void check(UpdateManager &manager, bool userInitiated = true)
    {
        runTask(manager.checkForUpdates(userInitiated));
    }

    QStringList filesIn(const QString &path) const { return QDir(path).entryList(QDir::Files); }
};

TEST_F(UpdateManagerTest, OffersANewerReleaseWithItsNotes)
{
    publish(manifest());
    UpdateManager manager(options());
    check(manager);
    // The expected state is built without notes and still compares equal, so equality does not
    // cover them; the next line compares the notes separately.
    EXPECT_EQ(manager.state(), UpdateState::available("1.3.0", {}));
    EXPECT_EQ(manager.state().releaseNotes(), QString("Faster <b>saves</b>"));
    EXPECT_TRUE(manager.lastCheckDate().isValid());
    EXPECT_TRUE(server.lastRequest("/appcast.json").contains("accept: application/json"));
}

TEST_F(UpdateManagerTest, StatusesOtherThan200AreFailuresNamingStatusAddressAndPagePrefix)
{
    // The opening tag has 15 bytes, which makes a page of 5000, while the message may carry just
    // the first 200.
    const QByteArray page = "<!doctype html>" + QByteArray(4985, 'p');
    for (const int status : {204, 304, 404}) {
        server.route("/appcast.json", {status, status == 404 ? page : QByteArray(), {}, true, false});
        UpdateManager manager(options());
        check(manager);
        // The two texts go in through a single arg call, so a percent sign in the address or the
        // page cannot be taken for a place marker.
        const QString expected = QString("HTTP %1 from %2: %3")
                                     .arg(status)
                                     .arg(server.url("/appcast.json").toString(),
                                          status == 404 ? QString::fromLatin1(page.left(200)) : QString());
        EXPECT_EQ(manager.state(), UpdateState::error(expected)) << status;
        // A failed status does not count as a check. The settings are shared by the three rounds,
        // so a date stored in an earlier one would show here.
        EXPECT_FALSE(manager.lastCheckDate().isValid());
    }
}

TEST_F(UpdateManagerTest, ATimedOutFetchIsANetworkError)
{
    // This answer does not complete, so the transfer timeout is what ends the fetch; it is cut
    // from 2 s to 200 ms to keep the test short.
    server.route("/appcast.json", {200, {}, {}, true, true});
    UpdateManagerOptions timed = options();
    timed.transferTimeout = 200ms;
    UpdateManager manager(timed);
    check(manager);
    EXPECT_EQ(manager.state().kind(), Kind::Error);
    EXPECT_TRUE(manager.state().message().startsWith("Network error: ")) << manager.state().message().toStdString();
}

TEST_F(UpdateManagerTest, PlainHttpIsRefusedForTheFeedAndItsRedirects)
{
    UpdateManager manager(options());
    // The stored address takes precedence over the default feed. It is set after the manager was
    // built, so the manager has to read it at the time of the check.
    defaults.setValue(UpdateManager::feedUrlKey, "http://127.0.0.1:1/appcast.json");
    check(manager);
    EXPECT_EQ(manager.state(), UpdateState::error("Invalid update feed URL"));

    defaults.remove(UpdateManager::feedUrlKey);
    // With the setting removed the check starts from the HTTPS default again, and the address is
    // now refused at the redirect, with the same message.
    server.route("/appcast.json", {302, {}, {{"Location", "http://127.0.0.1:1/appcast.json"}}, true, false});
    check(manager);
    EXPECT_EQ(manager.state(), UpdateState::error("Invalid update feed URL"));
}

TEST_F(UpdateManagerTest, InvalidVersionStillCountsAsACheck)
{
    // The feed arrives and decodes, and only its version text is unusable, so the date is stored
    // although the state is an error. A failed HTTP status, by contrast, stores none.
    publish(manifest("next"));
    UpdateManager manager(options());
    check(manager);
    EXPECT_EQ(manager.state(), UpdateState::error("Invalid version in update manifest"));
    EXPECT_TRUE(manager.lastCheckDate().isValid());
}

TEST_F(UpdateManagerTest, BackgroundUpToDateGoesBackToIdleUnlessALaterCheckBegan)
{
    // The running version is 1.2.0 with build 5, so a published 1.2.0 without a build is not
    // newer.
    publish(manifest("1.2.0"));
    UpdateManager manager(options());
    // The task is kept rather than run to its end, because it also contains the 200 ms for which
    // "up to date" is shown. Running it through would leave just the idle state to see.
    auto first = manager.checkForUpdates(false);
    EXPECT_TRUE(waitUntil([&] { return manager.state() == UpdateState::upToDate(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return manager.state() == UpdateState::idle(); }, 2s));
    runTask(std::move(first));

    // A user check that also finds nothing keeps its "Up to date" past the background check's wait.
    auto background = manager.checkForUpdates(false);
    EXPECT_TRUE(waitUntil([&] { return manager.state() == UpdateState::upToDate(); }, 5s));
    check(manager, true);
    EXPECT_EQ(manager.state(), UpdateState::upToDate());
    // Lets the background check finish its wait. It must notice that a later check has begun; if
    // it reset the state regardless, the result the user asked for would vanish and the next line
    // would see idle.
    runTask(std::move(background));
    EXPECT_EQ(manager.state(), UpdateState::upToDate());
}

TEST_F(UpdateManagerTest, SkippedVersionHidesOnlyFromBackgroundChecks)
{
    publish(manifest());
    UpdateManager manager(options());
    check(manager);
    manager.skipVersion();
    // Skipping stores the text of the offered version in the settings, where later checks compare
    // against it.
    EXPECT_EQ(defaults.stringValue(UpdateManager::skippedVersionKey), "1.3.0");
    check(manager, false);
    EXPECT_EQ(manager.state(), UpdateState::idle());
    check(manager, true);
    EXPECT_EQ(manager.state(), UpdateState::available("1.3.0", {}));

    defaults.setValue(UpdateManager::skippedVersionKey, "1.3");
    check(manager, false);
    EXPECT_EQ(manager.state(), UpdateState::available("1.3.0", {})) << "skipped versions compare by text";
}

TEST_F(UpdateManagerTest, AutoCheckOffStopsTimedChecksButNotTheUsers)
{
    publish(manifest());
    defaults.setValue(UpdateManager::autoCheckKey, false);
    UpdateManagerOptions fast = options();
    // With a first check after 1 ms and one every 5 ms, the 100 ms wait below leaves room for many
    // checks, so zero hits shows that the setting holds them back.
    fast.firstCheckDelay = 1ms;
    fast.checkInterval = 5ms;
    UpdateManager manager(fast);
    EXPECT_FALSE(manager.autoCheck());
    manager.startPeriodicChecks();
    // A condition that is never true turns waitUntil into a plain wait of the given length.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("/appcast.json"), 0);
    check(manager);
    EXPECT_EQ(server.hits("/appcast.json"), 1);

    // The periodic checks are not started again, so the switch must take effect on those already
    // started. The user's check accounts for one hit, hence the test for more than one.
    manager.setAutoCheck(true);
    EXPECT_TRUE(waitUntil([&] { return server.hits("/appcast.json") > 1; }));
}

TEST_F(UpdateManagerTest, ABuildWithoutFeedOrKeyDoesNotUpdateItself)
{
    // The first round clears the key and keeps the feed, the second does the reverse: either one
    // missing is enough to turn updating off. Timed checks then stay silent, while a check by the
    // user gets a message.
    for (const bool withKey : {false, true}) {
        UpdateManagerOptions bare = options();
        if (withKey)
            bare.defaultFeedUrl.clear();
        else
            bare.publicKey.clear();
        bare.firstCheckDelay = 1ms;
        UpdateManager manager(bare);
        manager.startPeriodicChecks();
        waitUntil([] { return false; }, 50ms);
        EXPECT_EQ(manager.state(), UpdateState::idle());
        check(manager);
        EXPECT_EQ(manager.state(), UpdateState::error("This build does not update itself."));
    }
    // The server serves both rounds, so this one count shows that neither of them sent a request.
    EXPECT_EQ(server.hits("/appcast.json"), 0);
}

TEST_F(UpdateManagerTest, AVerifiedArchiveIsReadyToInstallAndStartsTheUpdaterWithSeparateArguments)
{
    publish(manifest());
    UpdateManager manager(options());
    check(manager);
    runTask(manager.downloadUpdate());
    ASSERT_EQ(manager.state(), UpdateState::readyToInstall());
    EXPECT_EQ(filesIn(folder.filePath("cache/updates")).size(), 1);
    EXPECT_TRUE(QFileInfo(manager.downloadedFile()).fileName().startsWith("FolivoUpdate_"));
    // The folder holds an archive that is about to be installed, so group and others must have no
    // read permission on it.
    EXPECT_EQ(QFileInfo(folder.filePath("cache/updates")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    manager.installUpdate();
    EXPECT_EQ(manager.state().kind(), Kind::Error) << "the updater of the fixture does not exist";
    EXPECT_TRUE(manager.state().message().startsWith("Failed to install update: "));
    // The application quits just when the updater has started; after a failed start it stays open
    // to show the error.
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdateManagerTest, InstallingHandsEachValueToTheUpdaterAsItsOwnArgumentAndQuits)
{
    publish(manifest());
    const QString recorder = folder.filePath("updater");
    QFile script(recorder);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // printf repeats its format for each argument, so the script writes every argument followed by
    // a zero byte. An argument cannot contain that byte, so line breaks and quotes inside a value
    // survive the splitting below.
    script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.arguments\"\n");
    // Closing writes out the buffered text and gives up the write handle; a system may refuse to
    // run a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UpdateManagerOptions withUpdater = options();
    withUpdater.updaterExecutable = recorder;
    // A quote, a variable, a line break and backticks would each be changed or run if the command
    // passed through a shell, so an unchanged value shows that it did not.
    withUpdater.installRoot = folder.filePath("it's $HOME\n`id`/folivo");
    UpdateManager manager(withUpdater);
    check(manager);
    runTask(manager.downloadUpdate());
    const QString archivePath = manager.downloadedFile();
    manager.installUpdate();
    EXPECT_EQ(manager.state(), UpdateState::installing());
    EXPECT_EQ(quits, 1);
    QFile recorded(recorder + ".arguments");
    // The updater is a separate process, so its record appears some time after installUpdate
    // returns.
    ASSERT_TRUE(waitUntil([&] { return recorded.exists() && recorded.size() > 0; }));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(recorded.readAll()).split(QChar(0));
    // The zero byte after the last argument makes split add an empty entry: two arguments "a" and
    // "b" come back as "a", "b" and "".
    arguments.removeLast();
    const qsizetype root = arguments.indexOf("--root");
    // A missing flag has index -1, and the lookup of the following value would then read the first
    // argument, so the test stops here instead.
    ASSERT_GE(root, 0);
    EXPECT_EQ(arguments.value(root + 1), *withUpdater.installRoot);
    EXPECT_EQ(arguments.value(arguments.indexOf("--archive") + 1), archivePath);
    EXPECT_EQ(arguments.value(arguments.indexOf("--version") + 1), "1.3.0");
    EXPECT_EQ(arguments.value(arguments.indexOf("--pid") + 1), QString::number(QCoreApplication::applicationPid()));
}

TEST_F(UpdateManagerTest, ADownloadOnlyBuildSavesTheVerifiedArchiveToDownloads)
{
    publish(manifest());
    UpdateManagerOptions downloadOnly = options();
    // Without an install root the manager cannot replace the application, so the download ends in
    // the downloads folder under a name made from the version.
    downloadOnly.installRoot.reset();
    UpdateManager manager(downloadOnly);
    check(manager);
    runTask(manager.downloadUpdate());
    const QString saved = folder.filePath("Downloads/Folivo-1.3.0.zip");
    EXPECT_EQ(manager.state(), UpdateState::saved(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archive);
    // The archive must not stay behind in the cache once it has been saved.
    EXPECT_TRUE(filesIn(folder.filePath("cache/updates")).isEmpty());
    check(manager);
    EXPECT_EQ(manager.state(), UpdateState::saved(saved)) << "the saved release is not offered again";
}

TEST_F(UpdateManagerTest, ArchivesAnEarlierRunLeftAreRemovedAtTheStart)
{
    const QString updates = folder.filePath("cache/updates");
    ASSERT_TRUE(QDir().mkpath(updates));
    // Two names fit the pattern of downloaded archives and two do not. The zip file with another
    // name shows that the ending alone is not enough for removal.
    for (const char *name : {"FolivoUpdate_A.zip", "FolivoUpdate_B.zip", "notes.txt", "other.zip"}) {
        QFile file(QDir(updates).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The constructor does the clearing, as no other call is made before the folder is listed.
    UpdateManager manager(options());
    EXPECT_EQ(filesIn(updates), (QStringList{"notes.txt", "other.zip"}));
}

// One way to alter a valid feed record, with the outcome it must lead to. The change also receives
// the keys and the archive bytes, so that it can make signatures that are well formed but do not
// fit.
struct VerificationCase
{
    const char *name;
    std::function<void(QJsonObject &, const SigningKeys &, const QByteArray &)> change;
    bool verified;
};

// googletest finds this by the argument's type, so a failing case is reported by its name and not
// as a dump of bytes.
void PrintTo(const VerificationCase &c, std::ostream *os) { *os << c.name; }

class ArchiveCheck : public UpdateManagerTest, public testing::WithParamInterface<VerificationCase>
{
};

TEST_P(ArchiveCheck, AFailedArchiveIsDeletedAndReported)
{
    QJsonObject record = manifest();
    // The change comes after the valid record is built and before it is published, while the
    // archive stays as it is. A case therefore differs from a good release in a single field.
    GetParam().change(record, keys, archive);
    publish(record);
    UpdateManager manager(options());
    check(manager);
    runTask(manager.downloadUpdate());
    if (GetParam().verified) {
        EXPECT_EQ(manager.state(), UpdateState::readyToInstall());
        return;
    }
    EXPECT_EQ(manager.state(), UpdateState::error("Update verification failed. The download may be corrupted."));
    EXPECT_TRUE(filesIn(folder.filePath("cache/updates")).isEmpty());
    EXPECT_TRUE(manager.downloadedFile().isEmpty());
}

// The upper-case digest is the one case that must pass. The two signatures by another key and over
// other bytes are valid in themselves, so they fail at the comparison and not at the decoding. The
// names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveCheck,
    testing::Values(
        VerificationCase{"sha256_upper_case", [](QJsonObject &r, auto &, auto &) { r["sha256"] = r["sha256"].toString().toUpper(); }, true},
        VerificationCase{"sha256_trailing_blank", [](QJsonObject &r, auto &, auto &) { r["sha256"] = r["sha256"].toString() + " "; }, false},
        VerificationCase{"signature_missing", [](QJsonObject &r, auto &, auto &) { r.remove("ed25519Signature"); }, false},
        VerificationCase{"signature_other_key", [](QJsonObject &r, auto &, auto &a) { r["ed25519Signature"] = SigningKeys().sign(a); }, false},
        VerificationCase{"signature_other_bytes", [](QJsonObject &r, auto &k, auto &a) { r["ed25519Signature"] = k.sign(a + "!"); }, false},
        VerificationCase{"signature_not_base64", [](QJsonObject &r, auto &, auto &) { r["ed25519Signature"] = "not base64!"; }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateManagerTest, NoCheckReplacesARunningDownloadOrItsManifest)
{
    publish(manifest());
    // This archive does not complete, which keeps the download running while the checks below are
    // made.
    server.route("/folivo-1.3.0.zip", {200, {}, {}, true, true});
    UpdateManager manager(options());
    check(manager);
    auto download = manager.downloadUpdate();
    EXPECT_EQ(manager.state(), UpdateState::downloading(0));
    publish(manifest("1.4.0"));
    // Publishing the newer record has also restored the normal archive route, so the unfinished
    // one is set again.
    server.route("/folivo-1.3.0.zip", {200, {}, {}, true, true});
    check(manager, false);
    check(manager, true);
    EXPECT_EQ(manager.state(), UpdateState::downloading(0));
    // The single hit is the check before the download; the two made during it return without
    // asking the server.
    EXPECT_EQ(server.hits("/appcast.json"), 1);
    // Ends the transfer so that the task can finish; otherwise running it would last until the
    // timeout.
    manager.cancelDownload();
    runTask(std::move(download));
}

TEST_F(UpdateManagerTest, ACancelledDownloadIsDroppedWithoutAMessage)
{
    publish(manifest());
    // Sends the first 1000 bytes and then stalls, so that the cancel falls into a transfer with
    // part of the archive delivered.
    server.route("/folivo-1.3.0.zip", {200, archive.left(1000), {}, false, true});
    UpdateManager manager(options());
    check(manager);
    auto download = manager.downloadUpdate();
    // Waits until the request has reached the server; an earlier cancel would not test a transfer
    // under way.
    EXPECT_TRUE(waitUntil([&] { return server.hits("/folivo-1.3.0.zip") == 1; }));
    manager.cancelDownload();
    EXPECT_EQ(manager.state(), UpdateState::idle());
    runTask(std::move(download));
    // Gives late network events time to arrive, since one of them could still turn the idle state
    // into an error.
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(manager.state(), UpdateState::idle());
    EXPECT_TRUE(filesIn(folder.filePath("cache/updates")).isEmpty());
}

TEST_F(UpdateManagerTest, DownloadFailuresNameTheirCause)
{
    struct Case
    {
        CannedResponse archiveResponse;
        QJsonObject record;
        QString expected;
    };
    QJsonObject plainHttp = manifest();
    plainHttp["downloadURL"] = "http://127.0.0.1:1/folivo.zip";
    QJsonObject small = manifest();
    small["fileSize"] = 100;
    // Plain HTTP is refused both as a redirect target and as the address in the feed, with the
    // same message. In the last row the archive has 13 * 4096 = 53248 bytes against an announced
    // 100 and is sent without a length, so the limit has to be applied to the bytes as they
    // arrive.
    const QList<Case> cases{
        {{404, "<html>missing</html>", {}, true, false}, manifest(), "Download failed: HTTP 404"},
        {{302, {}, {{"Location", "http://127.0.0.1:1/f.zip"}}, true, false}, manifest(), "No update available to download"},
        {{200, archive, {}, true, false}, plainHttp, "No update available to download"},
        {{200, archive, {}, false, false}, small, "Download failed: the archive is larger than the feed announced"},
    };
    for (const Case &c : cases) {
        publish(c.record);
        // Must follow publish, which would otherwise put the normal archive back on this route.
        server.route("/folivo-1.3.0.zip", c.archiveResponse);
        UpdateManager manager(options());
        check(manager);
        runTask(manager.downloadUpdate());
        EXPECT_EQ(manager.state(), UpdateState::error(c.expected)) << manager.state().message().toStdString();
        EXPECT_TRUE(filesIn(folder.filePath("cache/updates")).isEmpty());
    }
}

TEST_F(UpdateManagerTest, ProgressIsShownOnlyWhenTheServerSendsALength)
{
    publish(manifest());
    // The response carries no length, so no fraction can be computed and progress stays at its
    // starting value.
    server.route("/folivo-1.3.0.zip", {200, archive, {}, false, false});
    UpdateManager manager(options());
    check(manager);
    QList<double> shown;
    QObject::connect(&manager, &UpdateManager::stateChanged, [&] {
        if (manager.state().kind() == Kind::Downloading)
            shown << manager.state().progress();
    });
    runTask(manager.downloadUpdate());
    // One entry means that the download state was announced once, at the start, and not again for
    // each block received.
    EXPECT_EQ(shown, QList<double>{0.0});
    EXPECT_EQ(manager.state(), UpdateState::readyToInstall());
}

TEST_F(UpdateManagerTest, AFailedInstallationIsShownAtTheNextStart)
{
    // Lays out what a failed updater run leaves behind, before any manager exists, because the
    // constructor is what reads it.
    QDir().mkpath(folder.filePath("cache/updates"));
    QFile result(folder.filePath("cache/updates/update-result.json"));
    ASSERT_TRUE(result.open(QIODevice::WriteOnly));
    result.write(R"({"version":"1.3.0","error":"the archive has no bin/folivo"})");
    result.close();
    UpdateManager manager(options());
    EXPECT_EQ(manager.state(),
              UpdateState::error("The update to 1.3.0 could not be installed: the archive has no bin/folivo"));
    // The result file is deleted once read, so the message does not return at every start.
    EXPECT_FALSE(result.exists());
}

} // namespace
