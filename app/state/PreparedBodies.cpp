#include "app/state/PreparedBodies.h"

#include "app/state/DocumentStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace {
QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

DocumentStorageError systemError(const QString &what, const QString &path, int error)
{
    return DocumentStorageError(QStringLiteral("Could not %1 \"%2\": %3")
                                    .arg(what, path, QString::fromStdString(std::generic_category().message(error))));
}

/// Flushes a file's data, or a folder's entries, to the disk.
void syncPath(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw systemError(QStringLiteral("open"), path, errno);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!synced)
        throw systemError(QStringLiteral("sync"), path, error);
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
    syncPath(parent);
}

/// Writes the body to a new file beside its body file and starts sending it to the disk (a hint: the sync that
/// follows reports failures), so that sync mostly finds it there and a batch takes half the time. The random part
/// of the name keeps it apart from every body file and from the temporaries of another batch. Returns the
/// temporary's path.
QString writeTemporary(const BodyWrite &write)
{
    const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
    QFile file(QStringLiteral("%1.%2.tmp").arg(write.path, random));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DocumentStorageError(file.errorString());
    const QByteArray utf8 = write.content.toUtf8();
    if (file.write(utf8) != utf8.size() || !file.flush()) {
        const QString error = file.errorString();
        file.remove();
        throw DocumentStorageError(error);
    }
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return file.fileName();
}

void renameOver(const QString &temporaryPath, const QString &path)
{
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw systemError(QStringLiteral("replace"), path, errno);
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
            prepared.m_temporaries.append(Temporary{write.id, write.path, writeTemporary(write)});
        } catch (const DocumentStorageError &error) {
            prepared.m_failures.insert(write.id, error.message());
        }
    }
    // Syncing once every body is written lets the disk take them together rather than one at a time.
    prepared.m_temporaries.removeIf([&prepared](const Temporary &temporary) {
        try {
            syncPath(temporary.temporaryPath);
            return false;
        } catch (const DocumentStorageError &error) {
            prepared.m_failures.insert(temporary.id, error.message());
            QFile::remove(temporary.temporaryPath);
            return true;
        }
    });
    return prepared;
}

PreparedBodies::PreparedBodies(PreparedBodies &&other) noexcept
    : m_temporaries(std::exchange(other.m_temporaries, {})), m_failures(std::exchange(other.m_failures, {}))
{
}

PreparedBodies &PreparedBodies::operator=(PreparedBodies &&other) noexcept
{
    if (this != &other) {
        removeTemporaries();
        m_temporaries = std::exchange(other.m_temporaries, {});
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
    QHash<QString, QList<QUuid>> renamedByFolder;
    for (const Temporary &temporary : std::exchange(m_temporaries, {})) {
        if (!keep.contains(temporary.id)) {
            QFile::remove(temporary.temporaryPath);
            continue;
        }
        try {
            renameOver(temporary.temporaryPath, temporary.path);
            renamedByFolder[folderOf(temporary.path)].append(temporary.id);
        } catch (const DocumentStorageError &error) {
            m_failures.insert(temporary.id, error.message());
            QFile::remove(temporary.temporaryPath);
        }
    }
    QSet<QUuid> placed;
    for (auto folder = renamedByFolder.cbegin(); folder != renamedByFolder.cend(); ++folder) {
        // A rename the folder's sync did not make durable may roll back in a crash: the body is not reported
        // in place, so the caller keeps the old version and writes it again later.
        try {
            syncPath(folder.key());
            for (const QUuid &id : folder.value())
                placed.insert(id);
        } catch (const DocumentStorageError &error) {
            for (const QUuid &id : folder.value())
                m_failures.insert(id, error.message());
        }
    }
    return placed;
}

void PreparedBodies::removeTemporaries()
{
    for (const Temporary &temporary : std::exchange(m_temporaries, {}))
        QFile::remove(temporary.temporaryPath);
}
