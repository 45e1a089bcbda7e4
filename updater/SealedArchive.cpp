/*
 * Copies the update archive into an anonymous memory file and hands out a path to that copy. The
 * constructor reads the source once, block by block, and feeds each block to both the SHA-256
 * state and the copy, so the digest describes the bytes written. The copy is sealed only after the
 * digest matches, and the destructor closes its descriptor.
 */
#include "updater/SealedArchive.h"

#include "app/settings/update/UpdateError.h"

#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

void writeAll(int fd, const char *bytes, qint64 size)
{
    // One write may take only part of the block: if 600,000 of 1,048,576 bytes go, the next round
    // sends the other 448,576. A result of 0 counts as a failure, since the loop would otherwise
    // never advance.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw UpdateError(QStringLiteral("the archive could not be copied: ") + systemError());
        bytes += written;
        size -= written;
    }
}

} // namespace

SealedArchive::SealedArchive(const QString &file, const QString &sha256)
{
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("the cryptography library could not start"));
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("the archive cannot be read: ") + source.errorString());
    // Without MFD_ALLOW_SEALING the kernel would refuse the seals added at the end.
    m_fd = ::memfd_create("folivo-update", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (m_fd < 0)
        throw UpdateError(QStringLiteral("the archive could not be copied: ") + systemError());
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = source.read(block.data(), block.size())) > 0) {
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char *>(block.constData()), quint64(read));
        writeAll(m_fd, block.constData(), read);
    }
    if (read < 0)
        throw UpdateError(QStringLiteral("the archive cannot be read: ") + source.errorString());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    if (QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex() != sha256.toLower().toLatin1())
        throw UpdateError(QStringLiteral("the archive changed after it was verified"));
    if (::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        throw UpdateError(QStringLiteral("the archive copy could not be sealed: ") + systemError());
}

SealedArchive::~SealedArchive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SealedArchive::path() const
{
    // Opening this path starts at offset 0, although m_fd itself stands at the end after the
    // copying. It works only in this process and while this object lives.
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}
