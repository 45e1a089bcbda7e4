/*
 * Parses the updater's arguments and replaces an install folder with an unpacked release. run()
 * sets the order: wait for the old process, build and check a new tree beside the install,
 * exchange the two folders, delete what remains under the temporary name, report a failure,
 * relaunch. The steps signal trouble by throwing UpdateError, which run() turns into its returned
 * reason. The exchange is the last step of install(), so an error thrown there leaves the install
 * folder in place.
 */
#include "updater/UpdateInstaller.h"

#include "app/settings/update/ArchiveVerification.h"
#include "app/settings/update/InstallLocation.h"
#include "app/settings/update/UpdateError.h"
#include "app/settings/update/UpdateRules.h"
#include "platform/Uuid.h"
#include "updater/ArchiveUnpacker.h"
#include "updater/SealedArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::optional<UpdateRules::InstallInfo> readInstallInfo(const QString &tree)
{
    QFile file(QDir(tree).filePath(QString::fromLatin1(InstallLocation::infoPath)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read stops at 64 KiB, which bounds the memory used for a file that may come from an
    // unpacked archive.
    return UpdateRules::InstallInfo::decode(file.read(64 * 1024));
}

// checkTree() and relaunch() share this path, so the program looked for in the new tree is the one
// started after the exchange.
QString program(const QString &tree)
{
    return QDir(tree).filePath(QStringLiteral("bin/folivo"));
}

} // namespace

std::optional<InstallRequest> InstallRequest::parse(const QStringList &arguments)
{
    // Arguments come as name and value pairs, so an odd count means one half is missing. A
    // repeated name keeps its last value, and an unknown name is ignored.
    if (arguments.size() % 2 != 0)
        return std::nullopt;
    QHash<QString, QString> values;
    for (qsizetype i = 0; i < arguments.size(); i += 2)
        values.insert(arguments[i], arguments[i + 1]);
    InstallRequest request;
    bool pidOk = false;
    bool ticksOk = false;
    request.pid = values.value(QStringLiteral("--pid")).toLongLong(&pidOk);
    request.startTicks = values.value(QStringLiteral("--start-time")).toULongLong(&ticksOk);
    request.archive = values.value(QStringLiteral("--archive"));
    request.root = values.value(QStringLiteral("--root"));
    request.sha256 = values.value(QStringLiteral("--sha256"));
    request.signature = values.value(QStringLiteral("--signature"));
    request.version = values.value(QStringLiteral("--version"));
    request.resultFile = values.value(QStringLiteral("--result"));
    // An absent --build leaves the number unset, while one that is present but cannot be read
    // refuses the whole request.
    if (values.contains(QStringLiteral("--build"))) {
        request.build = wholeNumber(values.value(QStringLiteral("--build")));
        if (!request.build)
            return std::nullopt;
    }
    // sha256 and signature may be empty at this point. An empty sha256 still fails later, when
    // SealedArchive compares it with the real digest.
    if (!pidOk || !ticksOk || request.pid <= 0 || request.archive.isEmpty() || request.root.isEmpty()
        || request.version.isEmpty() || request.resultFile.isEmpty())
        return std::nullopt;
    return request;
}

UpdateInstaller::UpdateInstaller(InstallRequest request, QByteArray publicKey)
    : m_request(std::move(request)), m_publicKey(std::move(publicKey))
{
}

QString UpdateInstaller::run()
{
    QString reason;
    bool applicationEnded = false;
    // The new tree is a sibling of the install, as a rename cannot cross file systems:
    // "/opt/folivo" gives "/opt/folivo.new-" and a random UUID, so a leftover from an earlier run
    // does not collide.
    const QString newTree = m_request.root + QStringLiteral(".new-") + Uuid::text(Uuid::random());
    try {
        waitForApplication();
        applicationEnded = true;
        install(newTree);
    } catch (const UpdateError &error) {
        reason = error.message();
    }
    // After a successful swap this is the old tree; after a failure, whatever was unpacked.
    if (QFileInfo::exists(newTree))
        QDir(newTree).removeRecursively();
    QFile::remove(m_request.archive);
    // The report is written before the relaunch, so that the application can find it when it
    // starts.
    if (!reason.isEmpty())
        reportFailure(reason);
    // An application that never quit is still running: a second one would be started beside it.
    if (applicationEnded)
        relaunch();
    return reason;
}

void UpdateInstaller::waitForApplication() const
{
    // A pidfd names the process itself: once it is open, a reused pid cannot be mistaken for the application.
    const int pidfd = int(syscall(SYS_pidfd_open, pid_t(m_request.pid), 0));
    if (pidfd < 0) {
        // ESRCH means no process has this pid any more: the application has already quit.
        if (errno == ESRCH)
            return;
        throw UpdateError(QStringLiteral("the application could not be watched: ") + QString::fromLocal8Bit(strerror(errno)));
    }
    // Read only after the pidfd is open. Different start ticks mean the pid now belongs to another
    // process, so the application has ended; the 1 below then stands for "ended" without waiting
    // on a stranger.
    const bool sameProcess = InstallLocation::processStartTicks(m_request.pid) == m_request.startTicks;
    pollfd watched{pidfd, POLLIN, 0};
    // A pidfd becomes readable when its process ends, which makes poll return 1. It returns 0 once
    // quitWait has passed, 120,000 ms by default.
    const int ready = sameProcess ? ::poll(&watched, 1, int(quitWait.count())) : 1;
    ::close(pidfd);
    if (ready == 0)
        throw UpdateError(QStringLiteral("the application did not quit"));
}

void UpdateInstaller::install(const QString &newTree) const
{
    const auto running = readInstallInfo(m_request.root);
    if (!running || running->kind != u"self-contained")
        throw UpdateError(QStringLiteral("%1 is not a self-contained install").arg(m_request.root));
    // Verified and unpacked from one sealed copy: nothing can change the bytes between the two.
    const SealedArchive sealed(m_request.archive, m_request.sha256);
    const bool verified = ArchiveVerification::verify(sealed.path(), m_request.sha256,
                                                      m_request.signature.isEmpty() ? std::nullopt
                                                                                    : std::optional(m_request.signature),
                                                      m_publicKey);
    if (!verified)
        throw UpdateError(QStringLiteral("the archive failed verification"));
    ArchiveUnpacker::unpack(sealed.path(), newTree);
    // Must come before the next step, which dereferences readInstallInfo(newTree) without a test:
    // checkTree() throws when that file cannot be read.
    checkTree(newTree);
    const QString problem =
        UpdateRules::unpackedReleaseProblem(*readInstallInfo(newTree), m_request.version, m_request.build,
                                            running->versionNumber());
    if (!problem.isEmpty())
        throw UpdateError(problem);
    const QByteArray from = QFile::encodeName(newTree);
    const QByteArray to = QFile::encodeName(m_request.root);
    // RENAME_EXCHANGE swaps both names in one step, so the install path never goes missing in
    // between. Afterwards newTree names the old install, which run() deletes.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        throw UpdateError(QStringLiteral("the new version could not be put in place: ")
                          + QString::fromLocal8Bit(strerror(errno)));
}

void UpdateInstaller::checkTree(const QString &tree) const
{
    const QFileInfo folivo(program(tree));
    // isFile() follows links, so a link to a regular file would pass it; isSymLink() refuses that
    // case.
    if (!folivo.isFile() || folivo.isSymLink() || !folivo.isExecutable())
        throw UpdateError(QStringLiteral("the archive has no bin/folivo"));
    if (!readInstallInfo(tree))
        throw UpdateError(QStringLiteral("the archive has no share/folivo/install.json"));
}

void UpdateInstaller::relaunch() const
{
    // The root path names the new tree after a successful exchange and the old one after a
    // failure, so the same call serves both.
    QProcess::startDetached(program(m_request.root), {}, m_request.root);
}

void UpdateInstaller::reportFailure(const QString &reason) const
{
    // QSaveFile puts the result in place only on commit, so a reader never sees half a report. If
    // it cannot be opened, the reason still reaches the caller through run().
    QSaveFile file(m_request.resultFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("version"), m_request.version},
                                         {QStringLiteral("error"), reason}})
                   .toJson());
    file.commit();
}
