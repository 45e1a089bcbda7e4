#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Checks a downloaded archive against the feed's digest and signature. Safe to call from any thread.
namespace ArchiveVerification {
/// The size of an update signing key (Ed25519 public key).
inline constexpr qsizetype publicKeyBytes = 32;

/// The key compiled into this build from its hexadecimal form; empty when the build has none or it is malformed.
QByteArray builtInPublicKey();

/// The signature's 64 bytes from standard Base64, padded, with nothing else in the text; nothing otherwise.
std::optional<QByteArray> decodeSignature(const QString &base64);

/// Whether the file's SHA-256 as lower-case hexadecimal equals `sha256` lower-cased (no trimming) and the
/// signature is present, well-formed and valid for the file's bytes under `publicKey`. Throws UpdateError with
/// the reason when the file cannot be read.
bool verify(const QString &path, const QString &sha256, const std::optional<QString> &signature,
            const QByteArray &publicKey);
} // namespace ArchiveVerification
