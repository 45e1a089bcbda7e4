#pragma once

#include <QString>

/// A private, unchangeable copy of the update archive (a sealed memory file): what is verified is exactly what
/// is unpacked, whatever happens to the downloaded file meanwhile.
class SealedArchive
{
public:
    /// Copies the file, checking on the way that its SHA-256 is `sha256` (hexadecimal, either case). Throws
    /// UpdateError when it cannot be read or differs: it changed after the application verified it.
    SealedArchive(const QString &file, const QString &sha256);
    ~SealedArchive();
    SealedArchive(const SealedArchive &) = delete;
    SealedArchive &operator=(const SealedArchive &) = delete;

    /// A path that opens the copy.
    QString path() const;

private:
    int m_fd = -1;
};
