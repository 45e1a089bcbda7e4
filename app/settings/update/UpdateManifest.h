#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The feed's record of the release on offer, under the feed's own key names.
struct UpdateManifest
{
    QString version;
    std::optional<qint64> build;
    QString downloadURL;
    QString sha256;
    std::optional<QString> ed25519Signature;
    std::optional<QString> releaseNotes;
    std::optional<QString> minimumSystemVersion;
    std::optional<qint64> fileSize;

    bool operator==(const UpdateManifest &) const = default;

    /// The largest feed document read; a longer body is refused before it is parsed.
    static constexpr qint64 maximumBytes = 64 * 1024;

    /// Decodes a feed document: unknown keys ignored, null reads as absent, a missing required key or a value
    /// of the wrong type fails the whole document. Throws UpdateError ("Failed to decode update manifest: ...").
    static UpdateManifest decode(const QByteArray &json);

    /// The record as a feed document, absent keys left out.
    QByteArray encode() const;
};
