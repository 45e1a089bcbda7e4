/*
 * Mounts a tmpfs over a temporary folder, trying a child process in namespaces of its own first
 * and a mount by this process second. Each way sets m_path when it succeeds and leaves its reason
 * in m_unavailable when it fails. The destructor undoes whichever mount was made, so m_path is of
 * use only while the object lives.
 */
#include "support/SmallFilesystem.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr const char *sizeOption = "size=300k";
constexpr int holderStartMs = 5000;
constexpr int holderEndMs = 2000;
} // namespace

SmallFilesystem::SmallFilesystem()
{
    if (!m_mountPoint.isValid())
        m_unavailable = QStringLiteral("no temporary folder to mount on");
    else if (!mountInNamespace() && !mountHere())
        m_unavailable = QStringLiteral("no small file system can be mounted here (neither `unshare --user "
                                       "--map-root-user --mount` nor a tmpfs mount is allowed): ")
                        + m_unavailable;
}

SmallFilesystem::~SmallFilesystem()
{
    // End of input makes the child's cat exit, and its mount goes with its namespace. Only a child
    // that overstays the wait is killed.
    if (m_holder) {
        m_holder->closeWriteChannel();
        if (!m_holder->waitForFinished(holderEndMs))
            m_holder->kill();
        m_holder->waitForFinished(holderEndMs);
    }
    if (m_mountedHere)
        ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
}

bool SmallFilesystem::mountInNamespace()
{
    // The child mounts over the empty folder in its own namespace, says so, then waits for its input to close.
    auto holder = std::make_unique<QProcess>();
    // The folder is passed as the shell's $0, so blanks or quotes in its path need no escaping.
    holder->start(QStringLiteral("unshare"),
                  {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                   QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs -o %1 folivo-test \"$0\" && echo ready && exec cat >/dev/null")
                       .arg(QLatin1String(sizeOption)),
                   m_mountPoint.path()});
    if (!holder->waitForStarted(holderStartMs)) {
        m_unavailable = holder->errorString();
        return false;
    }
    while (!holder->canReadLine() && holder->state() == QProcess::Running)
        holder->waitForReadyRead(holderStartMs);
    if (holder->readLine().trimmed() != "ready") {
        m_unavailable = QString::fromLocal8Bit(holder->readAllStandardError()).trimmed();
        holder->closeWriteChannel();
        holder->waitForFinished(holderEndMs);
        return false;
    }
    // Neither unshare nor the shell forks here: each replaces itself, ending in cat, so the
    // process started is the one inside the namespace.
    m_path = QStringLiteral("/proc/%1/root%2").arg(holder->processId()).arg(m_mountPoint.path());
    m_holder = std::move(holder);
    return true;
}

bool SmallFilesystem::mountHere()
{
    if (::mount("folivo-test", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs", 0, sizeOption) != 0) {
        m_unavailable += QStringLiteral("; mount: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_mountedHere = true;
    m_path = m_mountPoint.path();
    return true;
}

void SmallFilesystem::fill() const
{
    // Unbuffered, so that each write reports at once whether there was room.
    QFile filler(QDir(m_path).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // A last part smaller than a block may still fit.
    while (filler.write("x", 1) == 1) {
    }
}
