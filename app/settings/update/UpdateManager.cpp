/*
 * Runs the self-update as a state machine: fetch the feed, offer a release, download its archive,
 * verify it, then start the updater or move the archive to the downloads folder. The network and
 * verification steps are coroutines on this object's thread, with only the hashing sent to a
 * worker. While one is suspended the user may cancel or the object may be destroyed, so after
 * waiting they test a QPointer, then the token or state, before touching members. Results reach
 * the interface through the state and its change signals.
 */
#include "app/settings/update/UpdateManager.h"

#include "app/settings/update/ArchiveVerification.h"
#include "app/settings/update/InstallLocation.h"
#include "app/settings/update/UpdateError.h"
#include "app/settings/update/UpdateRules.h"
#include "platform/Clock.h"
#include "platform/LaterDeleted.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

namespace {

/// The name of every archive downloaded into the updates folder begins so.
const QString archivePrefix = QStringLiteral("FolivoUpdate_");
const QString noUpdateToDownload = QStringLiteral("No update available to download");
const QString verificationFailed = QStringLiteral("Update verification failed. The download may be corrupted.");

/// Network objects are deleted from the event loop: the last step of a fetch runs inside the reply's own
/// finished signal.
using NetworkPointer = LaterDeleted<QNetworkAccessManager>;

/// Follows a redirect only to another HTTPS address; any other is refused and the reply aborted.
void followHttpsRedirectsOnly(QNetworkReply *reply, bool &refused)
{
    // The flag is captured by reference and has to live as long as the reply can signal:
    // fetchManifest keeps it in its coroutine frame, a download in its Download.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &refused](const QUrl &target) {
        if (UpdateRules::isHttpsAddress(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        refused = true;
        reply->abort();
    });
}

int httpStatus(const QNetworkReply *reply)
{
    // Gives 0 when no HTTP response arrived, since the attribute is then unset; callers treat 0
    // apart from real status codes.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// An empty error with verified false means that the archive does not match; a filled one means
// that the check could not be carried out.
struct VerificationResult
{
    bool verified = false;
    QString error;
};

// Runs on a worker thread, so the failure is turned into a value here and finishDownload can tell
// the two outcomes apart.
VerificationResult verifyArchive(const QString &path, const UpdateManifest &manifest, const QByteArray &key)
{
    try {
        return {ArchiveVerification::verify(path, manifest.sha256, manifest.ed25519Signature, key), {}};
    } catch (const UpdateError &error) {
        return {false, error.message()};
    }
}

/// A name in the folder that no file has yet: "Folivo-1.2.3.zip", else "Folivo-1.2.3 (2).zip" and on.
QString freeFileName(const QDir &folder, const VersionNumber &version)
{
    const QString stem = QStringLiteral("Folivo-%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
    QString name = stem + QStringLiteral(".zip");
    // Counting starts at 2 because the plain name stands for the first copy.
    for (int copy = 2; folder.exists(name); ++copy)
        name = QStringLiteral("%1 (%2).zip").arg(stem).arg(copy);
    return folder.filePath(name);
}

} // namespace

// Everything one transfer needs, kept together so that cancelDownload can take it over as a whole.
// The reply is a plain pointer because its network manager owns it.
struct UpdateManager::Download
{
    NetworkPointer network;
    QNetworkReply *reply = nullptr;
    QFile file;
    /// Set by a callback that aborted the transfer; the text to show.
    QString failure;
    bool refusedRedirect = false;
};

UpdateManagerOptions UpdateManagerOptions::standard(UserDefaults &defaults)
{
    UpdateManagerOptions options;
    options.defaults = &defaults;
    options.defaultFeedUrl = QStringLiteral(FOLIVO_UPDATE_FEED_URL);
    options.publicKey = ArchiveVerification::builtInPublicKey();
    options.currentVersion = VersionNumber::current(QStringLiteral(FOLIVO_VERSION), QStringLiteral(FOLIVO_BUILD));
    const QString programDir = QCoreApplication::applicationDirPath();
    // Empty when the install cannot be replaced in place; a verified archive then goes to the
    // downloads folder.
    options.installRoot = InstallLocation::selfContainedRoot(programDir);
    options.updatesDir = Paths::cacheDir() + QStringLiteral("/updates");
    const QString downloads = qEnvironmentVariable("FOLIVO_DOWNLOADS_DIR");
    options.downloadsDir =
        downloads.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : downloads;
    options.updaterExecutable = programDir + QStringLiteral("/folivo-updater");
    options.quit = [] { QCoreApplication::quit(); };
    return options;
}

UpdateManager::UpdateManager(UpdateManagerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    Q_ASSERT(m_options.defaults);
    // Written only when absent, so a user's stored "off" survives the next start.
    if (!m_options.defaults->contains(autoCheckKey))
        m_options.defaults->setValue(autoCheckKey, true);
    m_firstCheck.setSingleShot(true);
    connect(&m_firstCheck, &QTimer::timeout, this, &UpdateManager::periodicCheck);
    connect(&m_periodicTimer, &QTimer::timeout, this, &UpdateManager::periodicCheck);
    // A result of the last install may set the state here, before anyone can connect to
    // stateChanged, so an observer has to read the state once itself.
    removeLeftArchives();
    showLastInstallResult();
}

void UpdateManager::removeLeftArchives()
{
    // Archives of an earlier run: installed, failed or abandoned, none is wanted again, and each is large.
    const QDir folder(m_options.updatesDir);
    for (const QString &name : folder.entryList({archivePrefix + QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

UpdateManager::~UpdateManager()
{
    // Coroutines still waiting for a reply or the worker outlive this object; they see the null
    // QPointer and return without using members.
    m_downloadRequest.cancel();
}

bool UpdateManager::updatesItself() const
{
    // Both a key of the right length and a feed address are needed: without the key no archive
    // could pass verification.
    return m_options.publicKey.size() == ArchiveVerification::publicKeyBytes && !feedUrl().isEmpty();
}

bool UpdateManager::autoCheck() const
{
    return m_options.defaults->boolValue(autoCheckKey, false);
}

void UpdateManager::setAutoCheck(bool enabled)
{
    if (enabled == autoCheck())
        return;
    m_options.defaults->setValue(autoCheckKey, enabled);
    Q_EMIT autoCheckChanged();
}

QUrl UpdateManager::feedUrl() const
{
    // A stored address takes precedence over the built-in one; one of blanks alone counts as
    // unset.
    const QString stored = m_options.defaults->stringValue(feedUrlKey).trimmed();
    return QUrl(stored.isEmpty() ? m_options.defaultFeedUrl : stored, QUrl::StrictMode);
}

void UpdateManager::startPeriodicChecks()
{
    if (!updatesItself())
        return;
    // The timers run even while automatic checks are off: periodicCheck reads the setting each
    // time, so switching it needs no restart here.
    m_firstCheck.start(m_options.firstCheckDelay);
    m_periodicTimer.start(m_options.checkInterval);
}

void UpdateManager::periodicCheck()
{
    // The returned task is dropped on purpose of nothing: a QCoro task starts at once and runs on
    // without its handle.
    if (autoCheck())
        checkForUpdates(false);
}

QCoro::Task<void> UpdateManager::checkForUpdates(bool userInitiated)
{
    if (!updatesItself()) {
        setState(UpdateState::error(QStringLiteral("This build does not update itself.")));
        co_return;
    }
    // A check must not replace the release being downloaded or installed, nor the manifest it came with.
    if (m_state.kind() == UpdateState::Kind::Checking || m_state.holdsARelease())
        co_return;
    // Numbers the checks, so that one waking from its sleep can tell whether another has begun:
    // check 1 finds 2 here and leaves the state alone.
    const quint64 generation = ++m_checkGeneration;
    setState(UpdateState::checking());
    QPointer<UpdateManager> self(this);
    UpdateManifest manifest;
    try {
        manifest = co_await fetchManifest();
    } catch (const UpdateError &error) {
        // A download can begin during the fetch, because the manifest of an earlier check stays
        // available; its state must not be overwritten by this error.
        if (self && !m_state.holdsARelease())
            setState(UpdateState::error(error.message()));
        co_return;
    }
    if (!self || m_state.holdsARelease())
        co_return;
    // Set only after the feed was fetched and decoded, so a failed check leaves the earlier date
    // standing.
    setLastCheckDate(Clock::current().now());
    const auto offered = VersionNumber::parse(manifest.version);
    if (!offered) {
        setState(UpdateState::error(QStringLiteral("Invalid version in update manifest")));
        co_return;
    }
    VersionNumber offeredWithBuild = *offered;
    // The build number is a separate field of the feed and has to join the parsed version before
    // the comparison.
    offeredWithBuild.build = manifest.build;
    if (!offeredWithBuild.isNewerThan(m_options.currentVersion)) {
        setState(UpdateState::upToDate());
        // After a check the user asked for, the answer stays on show; after an automatic one it
        // goes away by itself.
        if (userInitiated)
            co_return;
        co_await QCoro::sleepFor(m_options.upToDateShown);
        // Only this check's "Up to date" goes: a later check owns whatever shows now.
        if (self && generation == m_checkGeneration && m_state.kind() == UpdateState::Kind::UpToDate)
            setState(UpdateState::idle());
        co_return;
    }
    // Version and build must both match, so a new build of a saved version is offered again.
    if (m_savedRelease && m_savedRelease->version == manifest.version && m_savedRelease->build == manifest.build) {
        // Already saved to the Downloads folder: it is shown where it is rather than offered again.
        setState(UpdateState::saved(m_savedRelease->path));
        co_return;
    }
    // Skipping binds automatic checks only; a user who asks is offered the skipped version again.
    if (!userInitiated && m_options.defaults->contains(skippedVersionKey)
        && m_options.defaults->stringValue(skippedVersionKey) == manifest.version) {
        setState(UpdateState::idle());
        co_return;
    }
    // Set before the state, so that whoever reacts to "available" already finds the manifest
    // downloadUpdate will use.
    setAvailableManifest(manifest);
    setState(UpdateState::available(manifest.version, manifest.releaseNotes));
}

QCoro::Task<UpdateManifest> UpdateManager::fetchManifest() const
{
    const QUrl address = feedUrl();
    if (!UpdateRules::isHttpsAddress(address))
        throw UpdateError(QStringLiteral("Invalid update feed URL"));
    NetworkPointer network(freshNetwork().release());
    QNetworkReply *reply = get(*network, address, true);
    bool refusedRedirect = false;
    followHttpsRedirectsOnly(reply, refusedRedirect);
    bool tooLarge = false;
    // Counts the bytes that really arrive, so the limit holds even if the server announces no
    // length. A body of exactly the maximum still passes.
    auto limitBody = [reply, &tooLarge](qint64 received, qint64) {
        if (received <= UpdateManifest::maximumBytes)
            return;
        tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, limitBody);
    // From here on no member is used: the reply, its network and the flags live in this
    // coroutine's frame, so the object may be gone by the time it resumes.
    co_await reply;
    // Asked before the reply's own error, because abort also leaves an error there, which would
    // hide the real reason. The same goes for the size limit.
    if (refusedRedirect)
        throw UpdateError(QStringLiteral("Invalid update feed URL"));
    // The status comes first: a 404 is also a reply error, and its message names the status and the page.
    const int status = httpStatus(reply);
    // One byte beyond the limit is enough to keep an oversized body recognisable without holding
    // more of it.
    const QByteArray body = reply->readAll().left(UpdateManifest::maximumBytes + 1);
    if (status != 0 && status != 200)
        throw UpdateError(UpdateRules::httpStatusMessage(status, reply->url(), body));
    if (tooLarge)
        throw UpdateError(QStringLiteral("Failed to decode update manifest: the document is larger than 64 KiB"));
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(QStringLiteral("Network error: ") + reply->errorString());
    // Reached when the reply reports no error and yet carries no HTTP status.
    if (status == 0)
        throw UpdateError(QStringLiteral("Invalid response from server"));
    co_return UpdateManifest::decode(body);
}

std::unique_ptr<QNetworkAccessManager> UpdateManager::freshNetwork() const
{
    // A manager of its own per request: no cache, no cookies and no credentials carry over.
    auto network = std::make_unique<QNetworkAccessManager>();
    // Under this policy a redirect waits for redirectAllowed, which followHttpsRedirectsOnly emits
    // for HTTPS targets only; without that handler redirects would not be followed.
    network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt applies this timeout to a lack of progress, not to the whole transfer, so a slow but
    // steady download is not cut off.
    network->setTransferTimeout(int(m_options.transferTimeout.count()));
    return network;
}

QNetworkReply *UpdateManager::get(QNetworkAccessManager &network, const QUrl &address, bool json) const
{
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(m_options.transferTimeout.count()));
    if (json)
        request.setRawHeader("Accept", "application/json");
    if (!m_options.trustedCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities rather than put in their place, and for this request
        // alone.
        tls.addCaCertificates(m_options.trustedCertificates);
        request.setSslConfiguration(tls);
    }
    return network.get(request);
}

void UpdateManager::skipVersion()
{
    // The version is read from the state, so it has to be stored before the state turns idle
    // below.
    if (m_state.kind() == UpdateState::Kind::Available)
        m_options.defaults->setValue(skippedVersionKey, m_state.version());
    // Without this, downloadUpdate would still accept the release just skipped.
    setAvailableManifest(std::nullopt);
    setState(UpdateState::idle());
}

QCoro::Task<void> UpdateManager::downloadUpdate()
{
    if (m_state.holdsARelease())
        co_return;
    if (!m_availableManifest || !UpdateRules::isHttpsAddress(QUrl(m_availableManifest->downloadURL, QUrl::StrictMode))) {
        setState(UpdateState::error(noUpdateToDownload));
        co_return;
    }
    // Copied because m_availableManifest may be replaced while this coroutine waits, whereas the
    // archive must be checked against the release it was requested for.
    const UpdateManifest manifest = *m_availableManifest;
    // The callbacks and the code after the wait compare against this token to learn whether the
    // download is still wanted.
    const CancellationToken token = m_downloadRequest.begin();
    // Kept for installUpdate, which passes its digest and signature to the updater.
    m_downloadManifest = manifest;
    auto download = std::make_unique<Download>();
    const QString path = QDir(m_options.updatesDir)
                             .filePath(archivePrefix + Uuid::text(Uuid::random()) + QStringLiteral(".zip"));
    download->file.setFileName(path);
    // NewOnly refuses an existing file, so the archive is written to a file created here, readable
    // and writable by its owner alone.
    if (!Paths::makePrivateFolder(m_options.updatesDir)
        || !download->file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setState(UpdateState::error(QStringLiteral("Failed to save download: ") + download->file.errorString()));
        co_return;
    }
    setState(UpdateState::downloading(0));
    download->network.reset(freshNetwork().release());
    QNetworkReply *reply = get(*download->network, QUrl(manifest.downloadURL), false);
    download->reply = reply;
    followHttpsRedirectsOnly(reply, download->refusedRedirect);
    // The callbacks need an address that stays valid when the unique_ptr moves into m_download;
    // the object itself does not move.
    Download *current = download.get();
    const qint64 limit = UpdateRules::archiveByteLimit(manifest);
    // Writes each piece as it arrives, so the archive is not gathered in memory. The token is
    // asked first, since after a cancellation the Download behind the pointer may be gone.
    auto store = [this, token, current, reply] {
        if (token.isCancelled())
            return;
        const QByteArray bytes = reply->readAll();
        if (current->file.write(bytes) != bytes.size()) {
            current->failure = QStringLiteral("Failed to save download: ") + current->file.errorString();
            reply->abort();
        }
    };
    auto progress = [this, token, current, reply, limit](qint64 received, qint64 total) {
        if (token.isCancelled())
            return;
        // The limit comes from the manifest and is held against the bytes received, whatever
        // length the server states.
        if (received > limit) {
            current->failure = QStringLiteral("Download failed: the archive is larger than the feed announced");
            reply->abort();
        } else if (total >= 1 && httpStatus(reply) == 200
                   && reply->header(QNetworkRequest::ContentLengthHeader).isValid()) {
            // Shown only for a 200 response with a stated length, so an error page does not move
            // the bar; 50 of 200 bytes give 0.25.
            setState(UpdateState::downloading(double(received) / double(total)));
        }
    };
    connect(reply, &QIODevice::readyRead, this, store);
    connect(reply, &QNetworkReply::downloadProgress, this, progress);
    // Handed over before waiting, so that cancelDownload can find the transfer and abort it.
    m_download = std::move(download);
    QPointer<UpdateManager> self(this);
    co_await reply;
    // A cancelled or replaced download is dropped: its end must not bring back a state the user left.
    if (!self || token.isCancelled())
        co_return;
    // Picks up bytes that are still in the reply after its last readyRead, and so has to run
    // before the file is closed.
    store();
    // Leaves m_download empty, so a later cancelDownload has no transfer to abort, while the local
    // owner keeps the reply usable until the end.
    const std::unique_ptr<Download> finished = std::move(m_download);
    const int status = httpStatus(reply);
    // Closing writes out what is still buffered, so a full disk may show only now; the file's
    // error is read after this.
    finished->file.close();
    // A text set by a callback goes first, because its abort also leaves a general reply error.
    // Then come a refused redirect, the HTTP status, the reply's error and the file's.
    QString failure = finished->failure;
    if (failure.isEmpty() && finished->refusedRedirect)
        failure = noUpdateToDownload;
    else if (failure.isEmpty() && status != 0 && status != 200)
        failure = QStringLiteral("Download failed: HTTP %1").arg(status);
    else if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = QStringLiteral("Download failed: ") + reply->errorString();
    else if (failure.isEmpty() && finished->file.error() != QFileDevice::NoError)
        failure = QStringLiteral("Failed to save download: ") + finished->file.errorString();
    if (!failure.isEmpty()) {
        QFile::remove(path);
        m_downloadManifest.reset();
        setState(UpdateState::error(failure));
        co_return;
    }
    co_await finishDownload(token, path, manifest);
}

QCoro::Task<void> UpdateManager::finishDownload(CancellationToken token, QString path, UpdateManifest manifest)
{
    // Recorded before verification, so that cancelling meanwhile can find the file and delete it.
    setDownloadedFile(path);
    QPointer<UpdateManager> self(this);
    // The worker gets copies of path, manifest and key and so never reads members that this thread
    // may change.
    const QByteArray key = m_options.publicKey;
    auto verify = [path, manifest, key] { return verifyArchive(path, manifest, key); };
    const VerificationResult result = co_await QtConcurrent::run(verify);
    // When cancelled meanwhile, cancelDownload has already removed the file and set the state, so
    // the result is dropped.
    if (!self || token.isCancelled())
        co_return;
    if (!result.error.isEmpty() || !result.verified) {
        cleanupDownload();
        m_downloadManifest.reset();
        setState(UpdateState::error(result.error.isEmpty() ? verificationFailed
                                                           : QStringLiteral("Verification error: ") + result.error));
        co_return;
    }
    // In place, the archive and m_downloadManifest stay for installUpdate; otherwise the download
    // ends in the downloads folder.
    if (installsInPlace())
        setState(UpdateState::readyToInstall());
    else
        saveToDownloads(path, manifest);
}

void UpdateManager::saveToDownloads(const QString &path, const UpdateManifest &manifest)
{
    // The name is made from the version's numbers, never from the feed's text.
    const VersionNumber version = VersionNumber::parse(manifest.version).value_or(VersionNumber{});
    const QDir folder(m_options.downloadsDir);
    const QString target = freeFileName(folder, version);
    // The parameter is finishDownload's own copy, so it stays valid after this reset.
    m_downloadManifest.reset();
    // QFile::rename does not overwrite an existing file, so a name taken since freeFileName looked
    // ends in the error below.
    if (!folder.mkpath(QStringLiteral(".")) || !QFile::rename(path, target)) {
        cleanupDownload();
        setState(UpdateState::error(QStringLiteral("Failed to save download: it could not be moved to %1")
                                        .arg(QDir::toNativeSeparators(folder.absolutePath()))));
        return;
    }
    // Only the path is forgotten: the archive has moved, and cleanupDownload must have nothing
    // left to delete.
    setDownloadedFile(QString());
    // Lets the next check recognise this release and show the saved file instead of offering it
    // again.
    m_savedRelease = SavedRelease{manifest.version, manifest.build, target};
    setState(UpdateState::saved(target));
}

void UpdateManager::cancelDownload()
{
    // Has to come before abort, which makes the reply signal: the callbacks and the waiting
    // coroutine must already find the token cancelled.
    m_downloadRequest.cancel();
    // Taken out of the member, so the transfer is released at the end of this block and its
    // partial file is removed.
    if (const std::unique_ptr<Download> download = std::move(m_download)) {
        download->reply->abort();
        download->file.close();
        QFile::remove(download->file.fileName());
    }
    // Covers a cancellation after the transfer, while the archive is being verified or waits for
    // installation.
    cleanupDownload();
    m_downloadManifest.reset();
    setState(UpdateState::idle());
}

void UpdateManager::cleanupDownload()
{
    if (!m_downloadedFile.isEmpty())
        QFile::remove(m_downloadedFile);
    setDownloadedFile(QString());
}

void UpdateManager::installUpdate()
{
    // The file may have vanished since it was verified, and without the manifest there would be no
    // digest or signature to pass on.
    if (m_downloadedFile.isEmpty() || !QFileInfo::exists(m_downloadedFile) || !m_downloadManifest) {
        setState(UpdateState::error(QStringLiteral("Downloaded update file not found")));
        return;
    }
    if (!installsInPlace()) {
        setState(UpdateState::error(QStringLiteral("Failed to install update: this install cannot replace itself")));
        return;
    }
    setState(UpdateState::installing());
    // Pid and start time together name this process to the updater; a start time that cannot be
    // read is passed as 0. The result path is the file showLastInstallResult looks for at the next
    // start.
    const qint64 pid = QCoreApplication::applicationPid();
    const UpdateManifest &manifest = *m_downloadManifest;
    // Separate arguments, never a command line: no path or feed text is ever read by a shell.
    QStringList arguments{QStringLiteral("--pid"), QString::number(pid),
                          QStringLiteral("--start-time"),
                          QString::number(InstallLocation::processStartTicks(pid).value_or(0)),
                          QStringLiteral("--archive"), m_downloadedFile,
                          QStringLiteral("--root"), *m_options.installRoot,
                          QStringLiteral("--sha256"), manifest.sha256,
                          QStringLiteral("--signature"), manifest.ed25519Signature.value_or(QString()),
                          QStringLiteral("--version"), manifest.version,
                          QStringLiteral("--result"), QDir(m_options.updatesDir).filePath(resultFileName)};
    // Left out altogether when the feed gives no build number, so its absence differs from a build
    // 0.
    if (manifest.build)
        arguments << QStringLiteral("--build") << QString::number(*manifest.build);
    // A detached process outlives this one, which is about to quit. If it cannot start, the
    // program stays open and shows why.
    if (!QProcess::startDetached(m_options.updaterExecutable, arguments)) {
        setState(UpdateState::error(QStringLiteral("Failed to install update: %1 could not be started")
                                        .arg(QDir::toNativeSeparators(m_options.updaterExecutable))));
        return;
    }
    // Reached only once the updater has started; without a quit function the state stays at
    // installing.
    if (m_options.quit)
        m_options.quit();
}

void UpdateManager::showLastInstallResult()
{
    QFile file(QDir(m_options.updatesDir).filePath(resultFileName));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not a JSON object yields an empty object, hence an empty reason, and nothing is
    // shown.
    const QJsonObject result = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    file.close();
    // Removed whatever it held, so that one result is reported at most once.
    file.remove();
    const QString reason = result.value(QStringLiteral("error")).toString();
    if (!reason.isEmpty())
        setState(UpdateState::error(QStringLiteral("The update to %1 could not be installed: %2")
                                        .arg(result.value(QStringLiteral("version")).toString(), reason)));
}

void UpdateManager::setState(const UpdateState &state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that reads the state gets the new one.
    m_state = state;
    Q_EMIT stateChanged();
}

void UpdateManager::setLastCheckDate(const QDateTime &date)
{
    if (date == m_lastCheckDate)
        return;
    m_lastCheckDate = date;
    Q_EMIT lastCheckDateChanged();
}

void UpdateManager::setAvailableManifest(std::optional<UpdateManifest> manifest)
{
    // Unlike the other setters this one signals every time, without comparing old and new.
    m_availableManifest = std::move(manifest);
    Q_EMIT availableManifestChanged();
}

void UpdateManager::setDownloadedFile(const QString &path)
{
    if (path == m_downloadedFile)
        return;
    m_downloadedFile = path;
    Q_EMIT downloadedFileChanged();
}
