// What the page reader may still do once it has read its page: each case runs in a process of its own (a death
// test), confines it, and makes one call. These are the only cases of their suite, so the test process is not
// threaded when it forks.

#include "server/pagereader/ReaderSandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

/// The backend's data folder, with its signing key.
struct DataFolder
{
    DataFolder()
    {
        QFile key(path + QStringLiteral("/session-signing.key"));
        EXPECT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("a key that only the backend may read");
    }

    QTemporaryDir dir;
    const QString path = dir.path();
};

struct SandboxCase
{
    const char *name;
    /// Makes the call in the confined process; whether it went through.
    std::function<bool(const QByteArray &dataFolder)> call;
    bool allowed;
};

class ReaderSandboxTest : public ::testing::TestWithParam<SandboxCase>
{
};

/// Whether the call failed as a refused one does.
bool refused(int result)
{
    return result < 0 && errno == EPERM;
}

TEST_P(ReaderSandboxTest, LeavesTheReaderOnlyItsAnswerAndItsMemory)
{
    const DataFolder data;
    const QByteArray folder = QFile::encodeName(data.path);
    EXPECT_EXIT(
        {
            if (!ReaderSandbox::enter())
                ::_exit(2);
            ::_exit(GetParam().call(folder) == GetParam().allowed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ReaderSandboxTest,
    ::testing::Values(
        SandboxCase{"opensNotTheSigningKey",
                    [](const QByteArray &folder) {
                        return !refused(::open((folder + "/session-signing.key").constData(), O_RDONLY));
                    },
                    false},
        SandboxCase{
            "listsNotTheDataFolder",
            [](const QByteArray &folder) { return !refused(::open(folder.constData(), O_RDONLY | O_DIRECTORY)); },
            false},
        SandboxCase{"writesNoFileThere",
                    [](const QByteArray &folder) {
                        return !refused(::open((folder + "/planted").constData(), O_WRONLY | O_CREAT, 0600));
                    },
                    false},
        SandboxCase{"startsNoProgram",
                    [](const QByteArray &) {
                        // A program that ends as a failed case does, were it started.
                        char *const argv[] = {const_cast<char *>("/bin/false"), nullptr};
                        return !refused(::execve("/bin/false", argv, nullptr));
                    },
                    false},
        SandboxCase{"opensNoSocket", [](const QByteArray &) { return !refused(::socket(AF_INET, SOCK_STREAM, 0)); },
                    false},
        SandboxCase{"readsNotTheServersMemory",
                    [](const QByteArray &) {
                        char buffer[16];
                        iovec local{buffer, sizeof buffer};
                        iovec remote{buffer, sizeof buffer};
                        return !refused(int(::process_vm_readv(::getppid(), &local, 1, &remote, 1, 0)));
                    },
                    false},
        SandboxCase{"signalsNotTheServer",
                    [](const QByteArray &) {
                        return !refused(::kill(::getppid(), 0))
                               || !refused(int(::syscall(SYS_tgkill, ::getppid(), ::getppid(), 0)));
                    },
                    false},
        SandboxCase{"abortsItself",
                    [](const QByteArray &) {
                        ::signal(SIGABRT, SIG_IGN);
                        return ::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGABRT) == 0;
                    },
                    true},
        SandboxCase{"writesItsAnswerAndGrowsItsMemory",
                    [](const QByteArray &) {
                        std::string tree(16 * 1024 * 1024, 'x');
                        tree.append(tree);
                        return tree.size() == 32u * 1024 * 1024 && ::write(STDERR_FILENO, "outline", 7) == 7;
                    },
                    true}),
    [](const auto &info) { return info.param.name; });

} // namespace
