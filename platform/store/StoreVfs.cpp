/*
 * Registers an SQLite VFS that forwards to the platform's default one and asks a process-wide hook
 * before a sync. databaseName registers it on first use and returns a URI that names it; SQLite
 * then opens files through openFile, which opens the platform's file in the same allocation and
 * installs a forwarding method table of a matching version. Later file calls reach the platform's
 * file through realOf. Only fileSync and removeFile consult the hook, and a false answer becomes
 * an I/O error without the platform being called.
 */
#include "platform/store/StoreVfs.h"

#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {
constexpr const char *vfsName = "folivo-store";

// Atomic because the hook is set on one thread and may be read on another that flushes.
std::atomic<StoreVfs::SyncHook> syncHook{nullptr};

bool beforeSync()
{
    // Loaded once, so the null test and the call use the same pointer even if the hook is replaced
    // in between.
    const StoreVfs::SyncHook hook = syncHook.load();
    return !hook || hook();
}

/// A file of this file system: the platform's file follows it in the same allocation.
struct File
{
    // Must stay the first member: SQLite holds a pointer to this base, and realOf casts it back to
    // File.
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real;
}

// pAppData holds the platform's VFS, put there by registerVfs. The forwarding functions pass that
// one on as the first argument, since the platform's functions expect their own structure.
sqlite3_vfs *realVfs(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

const sqlite3_io_methods &realMethods(sqlite3_file *file)
{
    return *realOf(file)->pMethods;
}

int fileClose(sqlite3_file *file)
{
    return realMethods(file).xClose(realOf(file));
}

int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realMethods(file).xRead(realOf(file), buffer, amount, offset);
}

int fileWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    return realMethods(file).xWrite(realOf(file), buffer, amount, offset);
}

int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realMethods(file).xTruncate(realOf(file), size);
}

int fileSync(sqlite3_file *file, int flags)
{
    // Refused before the platform's sync runs, so this call flushes nothing and SQLite sees a
    // failed fsync.
    if (!beforeSync())
        return SQLITE_IOERR_FSYNC;
    return realMethods(file).xSync(realOf(file), flags);
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realMethods(file).xFileSize(realOf(file), size);
}

int fileLock(sqlite3_file *file, int level)
{
    return realMethods(file).xLock(realOf(file), level);
}

int fileUnlock(sqlite3_file *file, int level)
{
    return realMethods(file).xUnlock(realOf(file), level);
}

int fileCheckReservedLock(sqlite3_file *file, int *reserved)
{
    return realMethods(file).xCheckReservedLock(realOf(file), reserved);
}

int fileControl(sqlite3_file *file, int operation, void *argument)
{
    return realMethods(file).xFileControl(realOf(file), operation, argument);
}

int fileSectorSize(sqlite3_file *file)
{
    return realMethods(file).xSectorSize(realOf(file));
}

int fileDeviceCharacteristics(sqlite3_file *file)
{
    return realMethods(file).xDeviceCharacteristics(realOf(file));
}

// The shared memory functions appear in the tables of version 2 and 3 alone, so the platform's
// table has these members when they are called.
int fileShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **mapped)
{
    return realMethods(file).xShmMap(realOf(file), region, size, extend, mapped);
}

int fileShmLock(sqlite3_file *file, int offset, int count, int flags)
{
    return realMethods(file).xShmLock(realOf(file), offset, count, flags);
}

void fileShmBarrier(sqlite3_file *file)
{
    realMethods(file).xShmBarrier(realOf(file));
}

int fileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realMethods(file).xShmUnmap(realOf(file), deleteFlag);
}

// Fetch and unfetch appear in the version 3 table alone, for the same reason.
int fileFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pages)
{
    return realMethods(file).xFetch(realOf(file), offset, amount, pages);
}

int fileUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pages)
{
    return realMethods(file).xUnfetch(realOf(file), offset, pages);
}

/// The methods of a file, of the version of the platform file's methods (the later members left out below it).
const sqlite3_io_methods *methodsOfVersion(int version)
{
    static const sqlite3_io_methods versions[] = {
        {1, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {2, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap, fileShmLock,
         fileShmBarrier, fileShmUnmap, nullptr, nullptr},
        {3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap, fileShmLock,
         fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch},
    };
    // Clamped to the tables at hand: version 2 gives index 1, and a version 4 file is served by
    // the version 3 table at index 2.
    return &versions[std::clamp(version, 1, 3) - 1];
}

int openFile(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *own = reinterpret_cast<File *>(file);
    // The platform's file starts right after File, in the space that szOsFile reserved for it.
    own->real = reinterpret_cast<sqlite3_file *>(own + 1);
    const int result = realVfs(vfs)->xOpen(realVfs(vfs), name, own->real, flags, outFlags);
    // SQLite closes a file only when its methods are set, which the platform's open leaves unset on a failure.
    own->base.pMethods = own->real->pMethods ? methodsOfVersion(own->real->pMethods->iVersion) : nullptr;
    return result;
}

int removeFile(sqlite3_vfs *vfs, const char *name, int syncFolder)
{
    // The hook is asked only when the delete must also flush the folder; on a refusal the file
    // stays in place.
    if (syncFolder && !beforeSync())
        return SQLITE_IOERR_DIR_FSYNC;
    return realVfs(vfs)->xDelete(realVfs(vfs), name, syncFolder);
}

int accessFile(sqlite3_vfs *vfs, const char *name, int flags, int *result)
{
    return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, result);
}

int fullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return realVfs(vfs)->xFullPathname(realVfs(vfs), name, size, out);
}

void *dlOpen(sqlite3_vfs *vfs, const char *name)
{
    return realVfs(vfs)->xDlOpen(realVfs(vfs), name);
}

void dlError(sqlite3_vfs *vfs, int size, char *message)
{
    realVfs(vfs)->xDlError(realVfs(vfs), size, message);
}

void (*dlSym(sqlite3_vfs *vfs, void *library, const char *symbol))(void)
{
    return realVfs(vfs)->xDlSym(realVfs(vfs), library, symbol);
}

void dlClose(sqlite3_vfs *vfs, void *library)
{
    realVfs(vfs)->xDlClose(realVfs(vfs), library);
}

int randomness(sqlite3_vfs *vfs, int size, char *out)
{
    return realVfs(vfs)->xRandomness(realVfs(vfs), size, out);
}

int sleepFor(sqlite3_vfs *vfs, int microseconds)
{
    return realVfs(vfs)->xSleep(realVfs(vfs), microseconds);
}

int currentTime(sqlite3_vfs *vfs, double *now)
{
    return realVfs(vfs)->xCurrentTime(realVfs(vfs), now);
}

int lastError(sqlite3_vfs *vfs, int size, char *message)
{
    return realVfs(vfs)->xGetLastError(realVfs(vfs), size, message);
}

int currentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *now)
{
    return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), now);
}

/// Registers the file system over the platform's default one, once.
void registerVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, since SQLite keeps the pointer after registration; being zeroed, the members not
        // set below stay null.
        static sqlite3_vfs vfs;
        sqlite3_vfs *real = sqlite3_vfs_find(nullptr);
        // Capped at 2, as the system call members that version 3 adds are not forwarded.
        vfs.iVersion = std::min(real->iVersion, 2);
        // SQLite allocates this many bytes for each open file: the wrapper first, then the
        // platform's own file.
        vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = vfsName;
        vfs.pAppData = real;
        vfs.xOpen = openFile;
        vfs.xDelete = removeFile;
        vfs.xAccess = accessFile;
        vfs.xFullPathname = fullPathname;
        vfs.xDlOpen = dlOpen;
        vfs.xDlError = dlError;
        vfs.xDlSym = dlSym;
        vfs.xDlClose = dlClose;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleepFor;
        vfs.xCurrentTime = currentTime;
        vfs.xGetLastError = lastError;
        // currentTimeInt64 calls a member that exists from version 2 on, so it is offered only
        // when the platform's VFS has it.
        if (vfs.iVersion >= 2)
            vfs.xCurrentTimeInt64 = currentTimeInt64;
        // The 0 keeps the platform's VFS as the default; connections must name this one to use it.
        sqlite3_vfs_register(&vfs, 0);
    });
}
} // namespace

void StoreVfs::setSyncHook(SyncHook hook)
{
    syncHook.store(hook);
}

QString StoreVfs::databaseName(const QString &filePath)
{
    registerVfs();
    return QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded) + QStringLiteral("?vfs=")
           + QString::fromLatin1(vfsName);
}
