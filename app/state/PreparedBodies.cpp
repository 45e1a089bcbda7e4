#include "app/state/PreparedBodies.h"

#include "app/state/DocumentStorage.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {
QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

/// Creates the folder and its missing parents. Each parent is synced once it holds the new folder: a body
/// renamed into a folder that a crash rolls back would be lost with it.
void makeFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = folderOf(folder);
    if (parent != folder)
        makeFolder(parent);
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        throw DocumentStorageError(QStringLiteral("Could not create the folder \"%1\".").arg(folder));
    DurableFile::sync(parent);
}

/// How many replaced files are held open at most before a worker closes them.
constexpr qsizetype replacedPerRelease = 64;

/// Opens the file a rename is about to replace, so that the replaced file is freed (its blocks released, which can
/// take long on a busy disk) when it is closed rather than in the rename. -1 when there is none.
int openReplaced(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

void closeAll(const QList<int> &descriptors)
{
    for (const int descriptor : descriptors)
        ::close(descriptor);
}
} // namespace

PreparedBodies PreparedBodies::prepare(const QList<BodyWrite> &writes)
{
    PreparedBodies prepared;
    QSet<QString> folders;
    for (const BodyWrite &write : writes) {
        try {
            const QString folder = folderOf(write.path);
            if (!folders.contains(folder)) {
                makeFolder(folder);
                folders.insert(folder);
            }
            const QByteArray utf8 = write.content.toUtf8();
            prepared.m_temporaries.append(
                Temporary{write.id, write.path, DurableFile::writeTemporary(write.path, utf8), utf8.size()});
        } catch (const FolivoError &error) {
            prepared.m_failures.insert(write.id, error.message());
        }
    }
    // Syncing once every body is written lets the disk take them together rather than one at a time.
    prepared.m_temporaries.removeIf([&prepared](const Temporary &temporary) {
        try {
            DurableFile::sync(temporary.temporaryPath);
            DurableFile::checkSize(temporary.temporaryPath, temporary.size);
            return false;
        } catch (const DurableWriteError &error) {
            prepared.m_failures.insert(temporary.id, error.message());
            QFile::remove(temporary.temporaryPath);
            return true;
        }
    });
    return prepared;
}

PreparedBodies::PreparedBodies(PreparedBodies &&other) noexcept
    : m_temporaries(std::exchange(other.m_temporaries, {})), m_next(std::exchange(other.m_next, 0)),
      m_placedByFolder(std::exchange(other.m_placedByFolder, {})), m_replaced(std::exchange(other.m_replaced, {})),
      m_releases(std::exchange(other.m_releases, {})), m_failures(std::exchange(other.m_failures, {}))
{
}

PreparedBodies &PreparedBodies::operator=(PreparedBodies &&other) noexcept
{
    if (this != &other) {
        removeTemporaries();
        m_temporaries = std::exchange(other.m_temporaries, {});
        m_next = std::exchange(other.m_next, 0);
        m_placedByFolder = std::exchange(other.m_placedByFolder, {});
        m_replaced = std::exchange(other.m_replaced, {});
        m_releases = std::exchange(other.m_releases, {});
        m_failures = std::exchange(other.m_failures, {});
    }
    return *this;
}

PreparedBodies::~PreparedBodies()
{
    removeTemporaries();
}

QSet<QUuid> PreparedBodies::commit(const QSet<QUuid> &keep)
{
    place([&keep](const QUuid &id) { return keep.contains(id); }, std::chrono::nanoseconds::max());
    return syncPlaced();
}

bool PreparedBodies::place(const std::function<bool(const QUuid &)> &mayReplace, std::chrono::nanoseconds time)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (m_next < m_temporaries.size()) {
        const Temporary &temporary = m_temporaries.at(m_next++);
        if (!mayReplace(temporary.id)) {
            QFile::remove(temporary.temporaryPath);
        } else {
            const int replaced = openReplaced(temporary.path);
            if (replaced >= 0)
                m_replaced.append(replaced);
            try {
                DurableFile::replace(temporary.temporaryPath, temporary.path);
                m_placedByFolder[folderOf(temporary.path)].append(temporary);
            } catch (const DurableWriteError &error) {
                m_failures.insert(temporary.id, error.message());
                QFile::remove(temporary.temporaryPath);
            }
        }
        if (m_replaced.size() >= replacedPerRelease)
            releaseReplaced();
        if (std::chrono::nanoseconds(elapsed.nsecsElapsed()) >= time)
            break;
    }
    releaseReplaced();
    if (m_next < m_temporaries.size())
        return false;
    m_temporaries.clear();
    m_next = 0;
    return true;
}

QSet<QUuid> PreparedBodies::syncPlaced()
{
    QSet<QUuid> placed;
    for (auto folder = m_placedByFolder.cbegin(); folder != m_placedByFolder.cend(); ++folder) {
        // A rename the folder's sync did not make durable may roll back in a crash: the body is not reported
        // in place, so the caller keeps the old version and writes it again later.
        try {
            DurableFile::sync(folder.key());
        } catch (const DurableWriteError &error) {
            for (const Temporary &body : folder.value())
                m_failures.insert(body.id, error.message());
            continue;
        }
        // A body file that does not hold the whole body is not in place either: its text stays waiting.
        for (const Temporary &body : folder.value()) {
            try {
                DurableFile::checkSize(body.path, body.size);
                placed.insert(body.id);
            } catch (const DurableWriteError &error) {
                m_failures.insert(body.id, error.message());
            }
        }
    }
    m_placedByFolder.clear();
    for (QFuture<void> &release : std::exchange(m_releases, {}))
        release.waitForFinished();
    return placed;
}

void PreparedBodies::releaseReplaced()
{
    if (!m_replaced.isEmpty())
        m_releases.append(QtConcurrent::run(closeAll, std::exchange(m_replaced, {})));
}

void PreparedBodies::removeTemporaries()
{
    closeAll(std::exchange(m_replaced, {}));
    const QList<Temporary> temporaries = std::exchange(m_temporaries, {});
    for (qsizetype i = std::exchange(m_next, 0); i < temporaries.size(); ++i)
        QFile::remove(temporaries.at(i).temporaryPath);
}
