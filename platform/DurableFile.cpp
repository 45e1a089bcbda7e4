#include "platform/DurableFile.h"

#include "platform/DurableWriteError.h"
#include "platform/Log.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

namespace {
std::atomic<DurableFile::SyncCall> syncCall{&::fsync};

QString systemReason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

[[noreturn]] void fail(const QString &path, int error)
{
    throw DurableWriteError(path, systemReason(error));
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

/// Writes every byte with unbuffered writes, each one checked: a disk that fills up part way fails here.
void writeAll(int descriptor, const QByteArray &bytes, const QString &path)
{
    const char *next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail(path, errno);
        if (written == 0)
            fail(path, ENOSPC);
        next += written;
        left -= written;
    }
}

/// The name writeTemporary() gives: "<name>.<random>.tmp", the random part up to 16 lower-case hexadecimal digits.
const QRegularExpression temporaryName(QStringLiteral("^(.+)\\.[0-9a-f]{1,16}\\.tmp$"));

/// The mode bits of the file that a new one replaces; none when there is none.
std::optional<mode_t> replacedMode(const QString &path)
{
    struct stat replaced = {};
    if (::stat(nativePath(path).constData(), &replaced) != 0)
        return std::nullopt;
    return replaced.st_mode & 0777;
}
} // namespace

void DurableFile::write(const QString &path, const QByteArray &bytes, Access access)
{
    const QString temporary = writeTemporary(path, bytes, access);
    try {
        sync(temporary);
        checkSize(temporary, bytes.size());
        replace(temporary, path);
    } catch (const DurableWriteError &error) {
        QFile::remove(temporary);
        throw DurableWriteError(path, error.reason()); // named by the user's file, not the temporary
    }
    // A rename the folder's sync did not make durable may roll back in a crash.
    sync(QFileInfo(path).absolutePath());
    checkSize(path, bytes.size());
}

QString DurableFile::writeTemporary(const QString &path, const QByteArray &bytes, Access access)
{
    const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
    const QString temporary = QStringLiteral("%1.%2.tmp").arg(path, random);
    std::optional<mode_t> kept = access == Access::ownerOnly ? std::nullopt : replacedMode(path);
    if (!kept && access == Access::handedOn)
        kept = 0666 & ~PrivateFiles::userUmask();
    const mode_t created = access == Access::ownerOnly ? S_IRUSR | S_IWUSR : 0666;
    const int descriptor =
        ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created);
    if (descriptor < 0)
        fail(path, errno);
    try {
        // The umask narrowed the mode at creation; a replaced file's own mode, or a handed-on one's, is set whole.
        if (kept && ::fchmod(descriptor, *kept) != 0)
            fail(path, errno);
        writeAll(descriptor, bytes, path);
        ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    } catch (const DurableWriteError &) {
        ::close(descriptor);
        QFile::remove(temporary);
        throw;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(descriptor) != 0) {
        const int error = errno;
        QFile::remove(temporary);
        fail(path, error);
    }
    return temporary;
}

void DurableFile::sync(const QString &path)
{
    const int descriptor = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail(path, errno);
    const bool synced = syncCall.load()(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!synced)
        fail(path, error);
}

void DurableFile::setSyncCall(SyncCall call)
{
    syncCall.store(call ? call : &::fsync);
}

void DurableFile::replace(const QString &from, const QString &to)
{
    if (std::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        fail(to, errno);
}

void DurableFile::checkSize(const QString &path, qint64 size)
{
    struct stat written = {};
    if (::stat(nativePath(path).constData(), &written) != 0)
        fail(path, errno);
    if (written.st_size != size)
        throw DurableWriteError(path, QStringLiteral("only %1 of %2 bytes reached the disk").arg(qint64(written.st_size)).arg(size));
}

QStringList DurableFile::removeLeftovers(const QString &folder, const QRegularExpression &target, Reach reach)
{
    // A temporary becomes the file only by the rename, once it is written whole and synced: a crash before the
    // rename leaves the file with the last text written whole, and the temporary perhaps cut or never synced, a
    // write that was not reported done. It holds nothing the file needs, and cannot be trusted whole: it is removed,
    // not taken back.
    if (folder.isEmpty())
        return {}; // not the working folder
    const QRegularExpression whole(QRegularExpression::anchoredPattern(target.pattern()), target.patternOptions());
    QStringList removed;
    const auto flags = reach == Reach::folderAndBelow ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, flags); it.hasNext();) {
        const QString path = it.next();
        const QRegularExpressionMatch name = temporaryName.match(it.fileName());
        if (!name.hasMatch() || !whole.match(name.captured(1)).hasMatch())
            continue;
        if (QFile::remove(path))
            removed.append(path);
    }
    return removed;
}

std::optional<QByteArray> DurableFile::readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size())
        return std::nullopt;
    return bytes;
}

bool DurableFile::writeOrLog(const QString &path, const QByteArray &bytes, Access access)
{
    try {
        write(path, bytes, access);
        return true;
    } catch (const DurableWriteError &error) {
        Log::line(error.message());
        return false;
    }
}
