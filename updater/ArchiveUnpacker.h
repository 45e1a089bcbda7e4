#pragma once

#include <QString>

/// Unpacks an update archive into a new folder, refusing anything that could land outside it.
namespace ArchiveUnpacker {
/// The most bytes an archive may unpack to: four times the largest archive the application downloads.
constexpr qint64 maxUnpackedBytes = qint64(4) << 30;
/// The most entries (files, folders and links) an archive may hold.
constexpr qint64 maxEntries = 100'000;
/// The most links one link's target may pass through, as the kernel's own limit; more count as a loop.
constexpr int maxLinkHops = 40;

/// What one archive may unpack to; tests set smaller ones.
struct Limits
{
    qint64 bytes = maxUnpackedBytes;
    qint64 entries = maxEntries;
};

/// Unpacks the zip at `archive` into `destination` (made here; it must not exist). Entries with an absolute path
/// or "..", links whose target, followed through the archive's other links, resolves outside the folder or loops,
/// hard links, devices, and archives past the limits fail the whole archive. Throws UpdateError with the reason;
/// the caller removes `destination`.
void unpack(const QString &archive, const QString &destination, Limits limits = {});
} // namespace ArchiveUnpacker
