#pragma once

#include "app/settings/update/UpdateManifest.h"
#include "app/settings/update/UpdateState.h"
#include "app/settings/update/VersionNumber.h"
#include "platform/Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class UserDefaults;

/// What the update manager is built from. standard() gives the running build's values; tests replace them.
struct UpdateManagerOptions
{
    /// Where "updateFeedUrl", "UpdateManager.autoCheck" and "UpdateManager.skippedVersion" are kept.
    UserDefaults *defaults = nullptr;
    /// The feed address used while the "updateFeedUrl" setting is empty.
    QString defaultFeedUrl;
    /// The Ed25519 key archives are signed with; empty: the build does not update itself.
    QByteArray publicKey;
    VersionNumber currentVersion;
    /// The folder of a self-contained install that may be replaced; none: a verified archive is only saved to
    /// the Downloads folder.
    std::optional<QString> installRoot;
    /// The private folder downloads are written to.
    QString updatesDir;
    /// Where a build that cannot replace itself saves the archive.
    QString downloadsDir;
    /// The program that replaces the install once the application has quit.
    QString updaterExecutable;
    /// Certificates trusted besides the system's (tests' own server).
    QList<QSslCertificate> trustedCertificates;
    std::chrono::milliseconds transferTimeout{60'000};
    std::chrono::milliseconds firstCheckDelay{10'000};
    std::chrono::milliseconds checkInterval{4 * 3600 * 1000};
    /// How long the "Up to date" of a background check shows before the card goes back to idle.
    std::chrono::milliseconds upToDateShown{3000};
    /// Ends the application the normal way, which saves the bodies and sends the waiting uploads.
    std::function<void()> quit;

    /// The running build's options: the compiled-in feed default and key, its version and install kind.
    static UpdateManagerOptions standard(UserDefaults &defaults);
};

/// The self-update: checks the feed now and then and on request, downloads and verifies the offered archive and
/// hands it to folivo-updater, which replaces the install once the application has quit. Main thread only.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime lastCheckDate READ lastCheckDate NOTIFY lastCheckDateChanged)
    Q_PROPERTY(QString downloadedFile READ downloadedFile NOTIFY downloadedFileChanged)

public:
    inline static const QString feedUrlKey = QStringLiteral("updateFeedUrl");
    inline static const QString autoCheckKey = QStringLiteral("UpdateManager.autoCheck");
    inline static const QString skippedVersionKey = QStringLiteral("UpdateManager.skippedVersion");
    /// Left by folivo-updater in the updates folder when an installation failed.
    inline static const QString resultFileName = QStringLiteral("update-result.json");

    /// Stores true under "UpdateManager.autoCheck" when nothing is stored there, and shows what the last
    /// installation attempt left in "update-result.json".
    explicit UpdateManager(UpdateManagerOptions options, QObject *parent = nullptr);
    ~UpdateManager() override;

    /// Whether this build has a feed and a key: without them it never checks and says so.
    bool updatesItself() const;
    /// Whether a verified archive replaces this install, rather than being saved to the Downloads folder.
    bool installsInPlace() const { return m_options.installRoot.has_value(); }

    const UpdateState &state() const { return m_state; }
    const QDateTime &lastCheckDate() const { return m_lastCheckDate; }
    const std::optional<UpdateManifest> &availableManifest() const { return m_availableManifest; }
    const QString &downloadedFile() const { return m_downloadedFile; }
    bool autoCheck() const;
    void setAutoCheck(bool enabled);

    /// A check after firstCheckDelay, then one every checkInterval, each only while automatic checks are on.
    /// Does nothing for a build that does not update itself.
    void startPeriodicChecks();
    /// Fetches the feed and offers a newer release; every outcome lands in state(). Returns at once while a
    /// check runs or a release is being downloaded, waits to be installed or is being installed. A background
    /// check does not offer the skipped version.
    QCoro::Task<void> checkForUpdates(bool userInitiated);
    /// The feed's manifest; throws UpdateError with the text to show.
    QCoro::Task<UpdateManifest> fetchManifest() const;
    /// Remembers the offered version as skipped and goes back to idle.
    void skipVersion();
    /// Downloads the offered archive into the updates folder and verifies it off the UI thread.
    QCoro::Task<void> downloadUpdate();
    /// Stops a running download (its callbacks are dropped), deletes the archive and goes back to idle.
    void cancelDownload();
    /// Deletes the downloaded archive, if any.
    void cleanupDownload();
    /// Starts folivo-updater on the verified archive and quits the application.
    void installUpdate();

Q_SIGNALS:
    void stateChanged();
    void lastCheckDateChanged();
    void availableManifestChanged();
    void downloadedFileChanged();
    void autoCheckChanged();

private:
    struct Download;

    QUrl feedUrl() const;
    void setState(const UpdateState &state);
    void setLastCheckDate(const QDateTime &date);
    void setAvailableManifest(std::optional<UpdateManifest> manifest);
    void setDownloadedFile(const QString &path);
    void periodicCheck();
    void showLastInstallResult();
    /// Deletes the archives an earlier run left in the updates folder.
    void removeLeftArchives();
    std::unique_ptr<QNetworkAccessManager> freshNetwork() const;
    QNetworkReply *get(QNetworkAccessManager &network, const QUrl &address, bool json) const;
    QCoro::Task<void> finishDownload(CancellationToken token, QString path, UpdateManifest manifest);
    void saveToDownloads(const QString &path, const UpdateManifest &manifest);

    UpdateManagerOptions m_options;
    UpdateState m_state;
    QDateTime m_lastCheckDate;
    std::optional<UpdateManifest> m_availableManifest;
    QString m_downloadedFile;
    QTimer m_firstCheck;
    QTimer m_periodicTimer;
    quint64 m_checkGeneration = 0;
    LatestRequest m_downloadRequest;
    std::unique_ptr<Download> m_download;
    /// The manifest of the release being downloaded or waiting to be installed: a later check cannot swap it.
    std::optional<UpdateManifest> m_downloadManifest;
    /// The release this run saved to the Downloads folder, so that a later check shows it there again.
    struct SavedRelease
    {
        QString version;
        std::optional<qint64> build;
        QString path;
    };
    std::optional<SavedRelease> m_savedRelease;
};
