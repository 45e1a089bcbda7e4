#pragma once

#include "app/settings/update/UpdateManifest.h"
#include "app/settings/update/VersionNumber.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

/// The rules every update step applies to what comes from the feed or the archive.
namespace UpdateRules {
/// The largest archive downloaded, whatever the feed says.
inline constexpr qint64 maximumArchiveBytes = qint64(1) << 30;

/// "HTTP <status> from <address or nil>: <the body's first 200 characters, or (non-utf8)>".
QString httpStatusMessage(int status, const QUrl &address, const QByteArray &body);
/// Whether the address is an absolute HTTPS address with a host: the only kind the feed, the archive and
/// their redirects may use.
bool isHttpsAddress(const QUrl &address);
/// The most bytes the archive of this manifest may have: its "fileSize" when given, never above 1 GiB.
qint64 archiveByteLimit(const UpdateManifest &manifest);

/// What the unpacked tree's "share/folivo/install.json" says about itself.
struct InstallInfo
{
    QString kind;
    QString version;
    std::optional<qint64> build;

    bool operator==(const InstallInfo &) const = default;
    /// Reads {"kind", "version", "build"}; nothing when the document is not such an object.
    static std::optional<InstallInfo> decode(const QByteArray &json);
    QByteArray encode() const;
    VersionNumber versionNumber() const;
};

/// Why an unpacked release must not replace the installed one, or empty when it may: it must be a
/// self-contained install of exactly the offered version (and build, when offered) and newer than the one
/// running. The signature covers the archive, not the feed, so a changed feed could otherwise roll back.
QString unpackedReleaseProblem(const InstallInfo &unpacked, const QString &offeredVersion,
                               std::optional<qint64> offeredBuild, const VersionNumber &running);
} // namespace UpdateRules
