#pragma once

#include <QString>

#include <optional>

/// The phase of the self-update that the Updates card shows.
class UpdateState
{
public:
    enum class Kind {
        Idle,
        Checking,
        Available,
        Downloading,
        ReadyToInstall,
        /// A build that cannot replace itself keeps the verified archive in the Downloads folder.
        Saved,
        Installing,
        UpToDate,
        Error,
    };

    UpdateState() = default;
    static UpdateState idle() { return UpdateState(Kind::Idle); }
    static UpdateState checking() { return UpdateState(Kind::Checking); }
    static UpdateState available(QString version, std::optional<QString> releaseNotes);
    static UpdateState downloading(double progress);
    static UpdateState readyToInstall() { return UpdateState(Kind::ReadyToInstall); }
    static UpdateState saved(QString path);
    static UpdateState installing() { return UpdateState(Kind::Installing); }
    static UpdateState upToDate() { return UpdateState(Kind::UpToDate); }
    static UpdateState error(QString message);

    Kind kind() const { return m_kind; }
    /// The offered version (Available).
    const QString &version() const { return m_text; }
    /// The offered release's notes (Available), plain text.
    const std::optional<QString> &releaseNotes() const { return m_releaseNotes; }
    /// 0 to 1 (Downloading).
    double progress() const { return m_progress; }
    /// Where the archive was saved (Saved).
    const QString &path() const { return m_text; }
    /// The text shown to the user (Error).
    const QString &message() const { return m_text; }
    /// Whether a download, a verified archive or an installation is under way: no check may replace it.
    bool holdsARelease() const;

    /// Same kind and payload; release notes do not count.
    bool operator==(const UpdateState &other) const;

private:
    explicit UpdateState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Idle;
    QString m_text;
    std::optional<QString> m_releaseNotes;
    double m_progress = 0;
};
