#include "server/LimitedProcess.h"

#include "server/BackendError.h"

#include <QFile>

#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

/// How often the end of a process that has closed its output is looked for.
constexpr int exitPollMs = 2;

/// A file descriptor, closed with its owner.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// The child's standard input (a socket, written with MSG_NOSIGNAL: a child that ends early never raises SIGPIPE
/// in the server) and output (a pipe). Every end is close-on-exec, so no other child inherits it; the child gets
/// its own ends as 0 and 1.
struct Channels
{
    Descriptor inputOfChild, input, output, outputOfChild;

    static Channels open()
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            throw BackendError(
                QStringLiteral("A helper process could not be given its input: %1").arg(systemError(errno)));
        Channels channels;
        channels.inputOfChild = Descriptor(sockets[0]);
        channels.input = Descriptor(sockets[1]);
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw BackendError(
                QStringLiteral("A helper process could not be given its output: %1").arg(systemError(errno)));
        channels.output = Descriptor(pipe[0]);
        channels.outputOfChild = Descriptor(pipe[1]);
        ::fcntl(channels.input.get(), F_SETFL, O_NONBLOCK);
        ::fcntl(channels.output.get(), F_SETFL, O_NONBLOCK);
        return channels;
    }
};

/// Spawns the program with the channels as its standard input and output, errors to /dev/null, no other
/// descriptor, default signal handling and an empty environment.
pid_t spawn(const QString &program, const QStringList &arguments, const Channels &channels)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    char *environment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channels.inputOfChild.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channels.outputOfChild.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw BackendError(QStringLiteral("The helper %1 could not be started: %2").arg(program, systemError(error)));
    return pid;
}

/// Limits the child before it is given anything to read. A child that has ended already needs none.
void limit(pid_t pid, const ProcessLimits &limits)
{
    if (limits.memoryBytes > 0) {
        const rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
        ::prlimit(pid, RLIMIT_AS, &memory, nullptr);
    }
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.time).count() + 1;
    const rlimit cpu{rlim_t(seconds), rlim_t(seconds + 1)};
    ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
}

/// Feeds the child its input and collects its output until both are done, the time is up or the output is too
/// large; how it went, when it went wrong.
std::optional<ProcessEnd::How> exchange(Channels &channels, QByteArrayView input, const ProcessLimits &limits,
                                        SteadyClock::time_point deadline, QByteArray &output)
{
    channels.inputOfChild.reset();
    channels.outputOfChild.reset();
    if (input.isEmpty())
        channels.input.reset();
    char buffer[65536];
    while (channels.output.isOpen()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return ProcessEnd::How::timedOut;
        pollfd watched[2] = {{channels.output.get(), POLLIN, 0}, {channels.input.get(), POLLOUT, 0}};
        const int count = channels.input.isOpen() ? 2 : 1;
        if (::poll(watched, nfds_t(count), int(left)) < 0 && errno != EINTR)
            return ProcessEnd::How::timedOut;
        if (count == 2 && watched[1].revents != 0) {
            const ssize_t sent =
                ::send(channels.input.get(), input.data(), std::size_t(input.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                input = input.sliced(sent);
            // Written whole, or the child stopped reading (it ended early): no more input either way.
            if (input.isEmpty() || (sent < 0 && errno != EAGAIN && errno != EINTR))
                channels.input.reset();
        }
        if (watched[0].revents != 0) {
            const ssize_t got = ::read(channels.output.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                channels.output.reset();
            else if (got > 0)
                output.append(buffer, got);
            if (output.size() > limits.maxOutputBytes)
                return ProcessEnd::How::outputTooLarge;
        }
    }
    return std::nullopt;
}

/// Waits for the child's end until the deadline; false when it has not ended by then.
bool awaitEnd(pid_t pid, SteadyClock::time_point deadline, int &status)
{
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (SteadyClock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, exitPollMs);
    }
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ProcessEnd LimitedProcess::run(const QString &program, const QStringList &arguments, const QByteArray &input,
                               const ProcessLimits &limits)
{
    const SteadyClock::time_point deadline = SteadyClock::now() + limits.time;
    Channels channels = Channels::open();
    const pid_t pid = spawn(program, arguments, channels);
    limit(pid, limits);
    ProcessEnd end;
    if (const std::optional<ProcessEnd::How> cut = exchange(channels, input, limits, deadline, end.output)) {
        killAndReap(pid);
        end.how = *cut;
        return end;
    }
    int status = 0;
    if (!awaitEnd(pid, deadline, status)) {
        killAndReap(pid);
        end.how = ProcessEnd::How::timedOut;
        return end;
    }
    end.how = WIFSIGNALED(status) ? ProcessEnd::How::signalled : ProcessEnd::How::exited;
    end.status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    return end;
}
