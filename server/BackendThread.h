#pragma once

#include "platform/backend/MessageChannel.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class BackendServer;

/// A backend server on a thread of its own with its own event loop, so that the thread that uses it never waits
/// for its disk or its queries. The server's objects are touched on that thread only: the user reaches them through
/// in-process channels and run().
class BackendThread : public LocalBackendEndpoint
{
public:
    /// Makes and sets up the server; called on the backend's thread.
    using Opener = std::function<std::unique_ptr<BackendServer>()>;

    /// Starts the thread and waits until open has made the server there (the only wait for it). Throws what open
    /// throws.
    explicit BackendThread(Opener open);
    /// Lets the server finish what was handed to it (messages sent, work given to run()) and ends it: its sessions
    /// end (their channels report closed() on a later turn) and its database closes. Waits for the thread.
    ~BackendThread() override;

    /// A channel on the calling thread, to a new session of the server.
    MessageChannel *openChannel(QObject *parent) override;
    /// Runs work with the server on its thread; the caller resumes on its own thread once work has run, with the
    /// exception work threw. Throws BackendError once the backend has stopped.
    QCoro::Task<void> run(std::function<void(BackendServer &)> work);
    /// A session token the server issues for the user (BackendServer::issueSessionToken), taken on its thread.
    QCoro::Task<QString> issueSessionToken(QString userId, QString email);
    /// The server's HTTP address once open (its images and streaming routes).
    QUrl httpBaseUrl() const;

private:
    class Worker;

    std::unique_ptr<Worker> m_worker;
};
