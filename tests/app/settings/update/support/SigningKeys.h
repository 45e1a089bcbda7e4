#pragma once

#include <QByteArray>
#include <QString>

/// A fresh Ed25519 key pair of the test run, signing as the release feed does.
struct SigningKeys
{
    QByteArray publicKey;
    QByteArray secretKey;

    SigningKeys();
    /// The detached signature of the bytes, base64-encoded.
    QString sign(const QByteArray &bytes) const;
};
