#pragma once

#include <QLocalServer>
#include <QObject>

/// Keeps one running instance per user and data folder: the running instance holds an exclusive lock in the data
/// folder, so two instances never share it, and a second launch asks it to bring its window forward and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    /// The instance's socket is named after the data folder, so instances over different data folders run side by
    /// side. It lives in $XDG_RUNTIME_DIR, or without one in the data folder itself: folders only this user
    /// reaches (a folder in the shared temporary folder could be another user's first).
    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    /// Releases the data folder.
    ~SingleInstance() override;

    /// What a second launch asks of the running instance.
    enum class Request { activate, toggleCommandBar };

    /// The user whose processes are trusted at the other end of the socket (this process's user; tests set
    /// another): a launch hands its request only to such an instance, and the running instance listens only to
    /// such launches.
    uint trustedUser;

    /// Becomes the running instance, or, when another one holds the data folder, hands it the request. Returns
    /// false in the second case (also when the other cannot be reached): this process should end. A listener of
    /// another user is not one: this process takes its place.
    bool claim(Request request = Request::activate);

    /// The socket's path; empty when no folder private to this user can hold it (then every launch runs).
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    /// Another launch asked the running instance to show its window.
    void activationRequested();
    /// Another launch ("folivo --toggle-command-bar") asked to show or hide the command bar.
    void commandBarToggleRequested();

private:
    enum class Lock { taken, heldByAnother, unavailable };
    /// Takes the data folder's lock for as long as this object lives.
    Lock lockDataFolder();
    bool askRunningInstance(Request request);
    void listen();
    void onNewConnection();

    QString m_dataDir;
    QString m_path;
    QLocalServer m_server;
    /// The open lock file, -1 without one.
    int m_lock = -1;
};
