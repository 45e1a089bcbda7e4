#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

/// What the application hands to folivo-updater, each value a separate argument.
struct InstallRequest
{
    qint64 pid = 0;
    quint64 startTicks = 0;
    QString archive;
    QString root;
    QString sha256;
    QString signature;
    QString version;
    std::optional<qint64> build;
    /// Where a failure is reported for the application's next start.
    QString resultFile;

    /// Reads "--pid N --start-time N --archive P --root P --sha256 H --signature S --version V [--build N]
    /// --result P"; nothing when a value is missing or malformed.
    static std::optional<InstallRequest> parse(const QStringList &arguments);
};

/// Replaces a self-contained install with a verified archive once the application has ended: the new tree is
/// unpacked beside the old one, checked, swapped in atomically, and only then is the old one deleted. On any
/// failure the old tree stays as it was. Either way the install's program is started again, unless the application
/// never quit.
class UpdateInstaller
{
public:
    UpdateInstaller(InstallRequest request, QByteArray publicKey);

    /// How long the application may take to quit before the installation gives up.
    std::chrono::milliseconds quitWait{120'000};

    /// Installs and relaunches; returns the reason of a failure (also written to the result file), or empty. An
    /// application still running after quitWait is neither replaced nor started again.
    QString run();

private:
    void waitForApplication() const;
    void install(const QString &newTree) const;
    void checkTree(const QString &tree) const;
    void relaunch() const;
    void reportFailure(const QString &reason) const;

    InstallRequest m_request;
    QByteArray m_publicKey;
};
