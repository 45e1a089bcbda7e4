#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

/// How long a helper process may run, how much memory it may map, and how much it may write back.
struct ProcessLimits
{
    /// From its start; the process is killed then. Its CPU time is limited too, to the next whole second past
    /// this and one more, in case the one waiting for it stops waiting.
    std::chrono::milliseconds time{5000};
    /// Its address space (RLIMIT_AS); 0 for no limit.
    qint64 memoryBytes = 0;
    /// Output beyond this kills it.
    qint64 maxOutputBytes = 0;
};

/// How a helper process ended, and what it wrote to its standard output.
struct ProcessEnd
{
    enum class How {
        /// It exited with `status`.
        exited,
        /// A signal ended it (`status`): a crash, or the kernel's CPU limit.
        signalled,
        /// It was killed at the end of its time.
        timedOut,
        /// It was killed for writing more than it may.
        outputTooLarge,
    };

    How how = How::exited;
    int status = 0;
    QByteArray output;
};

/// Runs a helper program to its end within ProcessLimits: its standard input given whole, its output kept, its
/// errors dropped. The child is made by posix_spawn (no fork of the
/// threaded server), with an empty environment (the server's keys stay in the server) and none of the server's
/// other descriptors; its memory and CPU limits are set before it is given anything to read. The calling thread
/// waits.
namespace LimitedProcess {
/// Throws BackendError when the program cannot be started.
ProcessEnd run(const QString &program, const QStringList &arguments, const QByteArray &input,
               const ProcessLimits &limits);
} // namespace LimitedProcess
