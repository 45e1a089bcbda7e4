#pragma once

#include <QLocalServer>
#include <QObject>

/// Keeps one running instance per user and data folder: a second launch asks the running instance to bring
/// its window forward and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    /// The instance's name is made from the data folder, so instances over different data folders run side by
    /// side.
    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);

    /// What a second launch asks of the running instance.
    enum class Request { activate, toggleCommandBar };

    /// Becomes the running instance, or, when another one runs, hands it the request. Returns false in the
    /// second case: this process should end.
    bool claim(Request request = Request::activate);

Q_SIGNALS:
    /// Another launch asked the running instance to show its window.
    void activationRequested();
    /// Another launch ("folivo --toggle-command-bar") asked to show or hide the command bar.
    void commandBarToggleRequested();

private:
    bool askRunningInstance(Request request);
    void onNewConnection();

    QString m_name;
    QLocalServer m_server;
};
