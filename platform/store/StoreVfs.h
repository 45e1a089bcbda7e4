#pragma once

#include <QString>

/// The file system the store's SQLite files go through: the platform's own, with a hook before every flush to the
/// disk, so that a test can see which thread flushes or fail a flush, and a benchmark can stand in for a slow disk.
namespace StoreVfs {
/// What is called on the flushing thread before each flush of a store file or of its folder; false fails the flush
/// as a failing disk does.
using SyncHook = bool (*)();
/// Replaces the hook (nullptr: none). Set it while no store is open.
void setSyncHook(SyncHook hook);
/// The name an SQLite connection opens a store file through this file system with: a "file:" address of the
/// path that names it (opened with the QSQLITE_OPEN_URI option).
QString databaseName(const QString &filePath);
} // namespace StoreVfs
