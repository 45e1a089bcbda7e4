#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

/// Every file of a user's bytes is written here, so that a write reported done is on the disk whole: a full disk
/// or a short write fails loudly instead of leaving an empty or cut file behind a success. Every function runs on
/// any thread and throws DurableWriteError.
namespace DurableFile {
/// Who may read a new file: as the file it replaces (a new file as the process's umask allows), its owner alone,
/// or, for a file the user hands on (an export), as the file it replaces and a new one as the umask the user
/// started the program with allows (PrivateFiles::userUmask).
enum class Access { asReplaced, ownerOnly, handedOn };

/// Writes the bytes to the file for sure: to a new file beside it with every write checked, synced and its size
/// checked, then renamed over the file in one step, the folder synced and the size read back. On a failure
/// before the rename the old file is left as it was and nothing else remains.
void write(const QString &path, const QByteArray &bytes, Access access = Access::asReplaced);

/// The first step of write(), for a writer that commits many files together: writes the bytes to a new file
/// "<path>.<random>.tmp" beside the path, checking every write, and starts sending them to the disk (the sync
/// that must follow reports failures). Gives the new file's path; leaves no file on a failure.
QString writeTemporary(const QString &path, const QByteArray &bytes, Access access = Access::asReplaced);
/// Flushes a file's data, or a folder's entries, to the disk.
void sync(const QString &path);

/// The call that flushes an open descriptor to the disk, as ::fsync does; 0 on success, else -1 with errno set.
using SyncCall = int (*)(int descriptor);
/// Replaces the flush call (nullptr: ::fsync again), so that a benchmark or a test can stand in for a slow disk.
/// Set it while no write runs.
void setSyncCall(SyncCall call);
/// Renames the file over the target in one step.
void replace(const QString &from, const QString &to);
/// Fails unless the file on the disk holds exactly `size` bytes.
void checkSize(const QString &path, qint64 size);

/// write(), for a caller that has a next place to try: false, with the reason logged, when the bytes are not on the
/// disk whole.
bool writeOrLog(const QString &path, const QByteArray &bytes, Access access);

/// The file's bytes, read whole; none when it cannot be opened or read to the end, so that a file read in part is
/// never taken for the whole.
std::optional<QByteArray> readWhole(const QString &path);

/// How far removeLeftovers() looks: the folder's own files, or its subfolders' too (links not followed).
enum class Reach { folder, folderAndBelow };
/// Removes the temporaries that writes cut short by a crash or a power cut left behind: files named as
/// writeTemporary() names them, "<name>.<random>.tmp", whose "<name>" `target` matches whole. Call it only while
/// nothing writes there (at start): a write in progress holds such a file. Gives the files removed; one that cannot
/// be removed stays.
QStringList removeLeftovers(const QString &folder, const QRegularExpression &target, Reach reach);
} // namespace DurableFile
