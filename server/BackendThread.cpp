#include "server/BackendThread.h"

#include "server/BackendError.h"
#include "server/BackendServer.h"
#include "server/ThreadMailbox.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <coroutine>
#include <exception>
#include <semaphore>

namespace {
/// Turns of the event loop a stopping backend takes at most to finish what was handed to it; far more than the
/// few a message and the commit it starts take.
constexpr int maxFinishingTurns = 10000;

/// Hands work to the backend's thread and resumes the awaiting coroutine on its own thread once it has run.
class Handover
{
public:
    Handover(ThreadMailbox &backend, std::function<void()> work)
        : m_backend(backend)
        , m_work(std::move(work))
        , m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    /// False when the backend has stopped: the caller goes on at once.
    bool await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->handedOver = m_backend.post([work = m_work, outcome = m_state->outcome, answers = m_state->answers,
                                              waiting = m_state->waiting, waiter]() mutable {
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // The backend's thread lets go of the work, of its exception and of the place that holds it before the
            // caller resumes: the caller alone reads and releases them from then on.
            work = nullptr;
            answers->post(
                [outcome = std::move(outcome), waiting = std::move(waiting), waiter, failure = std::move(failure)] {
                    *outcome = failure;
                    if (*waiting)
                        waiter.resume();
                });
        });
        return m_state->handedOver;
    }

    void await_resume() const
    {
        if (!m_state->handedOver)
            throw BackendError(QStringLiteral("The backend stopped."));
        if (*m_state->outcome)
            std::rethrow_exception(*m_state->outcome);
    }

private:
    /// Shared by the copies the coroutine may make of the awaiter.
    struct State
    {
        State() : anchor(new QObject), answers(ThreadMailbox::of(anchor)) {}
        ~State()
        {
            *waiting = false;
            anchor->deleteLater(); // the answer may be running in the anchor's own event
        }

        /// On the caller's thread: the answer comes through its mailbox.
        QObject *anchor;
        std::shared_ptr<ThreadMailbox> answers;
        /// What the work threw; set on the caller's thread as the answer comes.
        std::shared_ptr<std::exception_ptr> outcome = std::make_shared<std::exception_ptr>();
        /// Read and written on the caller's thread only.
        std::shared_ptr<bool> waiting = std::make_shared<bool>(true);
        bool handedOver = false;
    };

    ThreadMailbox &m_backend;
    std::function<void()> m_work;
    std::shared_ptr<State> m_state;
};
} // namespace

/// The backend's thread: it makes the server, runs its event loop and, once asked to stop, finishes what waits and
/// ends the server there.
class BackendThread::Worker : public QThread
{
public:
    explicit Worker(Opener open) : m_open(std::move(open)) { setObjectName(QStringLiteral("Backend")); }

    /// Starts the thread and waits until the server is open. Throws what the opener threw.
    void startAndWait()
    {
        start();
        m_opened.acquire();
        if (m_failure) {
            wait();
            std::rethrow_exception(m_failure);
        }
    }

    /// Set before the server is open, never changed after.
    ThreadMailbox &mailbox() const { return *m_mailbox; }
    BackendServer &server() const { return *m_server; }
    QUrl httpBaseUrl() const { return m_httpBaseUrl; }

protected:
    void run() override
    {
        QObject calls; // the target of the mailbox, while the server is there
        try {
            m_server = m_open();
            m_httpBaseUrl = m_server->core().httpBaseUrl();
        } catch (...) {
            m_failure = std::current_exception();
            m_opened.release();
            return;
        }
        m_mailbox = ThreadMailbox::of(&calls);
        m_opened.release();
        exec();
        m_mailbox->close();
        finishHandedWork();
        m_server.reset();
    }

private:
    /// Runs the calls queued before the stop and what they start that is due at once (a commit), until nothing
    /// more is: a change handed over before quit is stored.
    void finishHandedWork()
    {
        QAbstractEventDispatcher *events = eventDispatcher();
        for (int turn = 0; turn < maxFinishingTurns && events->processEvents(QEventLoop::AllEvents); ++turn) {
        }
    }

    Opener m_open;
    /// Publishes what run() set up to the starting thread. The standard semaphore, not Qt's: the thread sanitizer
    /// sees its hand-over (Qt's library is not built for it), so the members set before it are not reported.
    std::binary_semaphore m_opened{0};
    std::exception_ptr m_failure;
    std::unique_ptr<BackendServer> m_server;
    std::shared_ptr<ThreadMailbox> m_mailbox;
    QUrl m_httpBaseUrl;
};

BackendThread::BackendThread(Opener open) : m_worker(std::make_unique<Worker>(std::move(open)))
{
    m_worker->startAndWait();
}

BackendThread::~BackendThread()
{
    // Asked through the mailbox, the stop follows what was handed over before it, as the thread sanitizer sees too
    // (it does not see Qt's own quit).
    Worker *worker = m_worker.get();
    if (!worker->mailbox().post([worker] { worker->quit(); }))
        worker->quit();
    worker->wait();
}

MessageChannel *BackendThread::openChannel(QObject *parent)
{
    return m_worker->server().openChannel(parent);
}

QCoro::Task<void> BackendThread::run(std::function<void(BackendServer &)> work)
{
    BackendServer &server = m_worker->server();
    Handover handover(m_worker->mailbox(), [&server, work = std::move(work)] { work(server); });
    co_await handover;
}

QCoro::Task<QString> BackendThread::issueSessionToken(QString userId, QString email)
{
    // Shared: the backend's thread writes it, and may do so after this task is gone.
    const auto token = std::make_shared<QString>();
    // Built before the co_await: GCC 12 destroys a lambda made inside a co_await operand twice.
    std::function<void(BackendServer &)> issue = [token, userId, email](BackendServer &server) {
        *token = server.issueSessionToken(userId, email);
    };
    co_await run(std::move(issue));
    co_return *token;
}

QUrl BackendThread::httpBaseUrl() const
{
    return m_worker->httpBaseUrl();
}
