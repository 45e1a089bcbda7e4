#pragma once

#include <QString>

/// Unpacks an update archive into a new folder, refusing anything that could land outside it.
namespace ArchiveUnpacker {
/// Unpacks the zip at `archive` into `destination` (made here; it must not exist). Entries with an absolute path or "..", links leading out of the folder, hard links and
/// devices fail the whole archive. Throws UpdateError with the reason; the caller removes `destination`.
void unpack(const QString &archive, const QString &destination);
} // namespace ArchiveUnpacker
