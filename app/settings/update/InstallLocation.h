#pragma once

#include <QString>

#include <optional>

/// Where the running program is installed and whether the update may replace it.
namespace InstallLocation {
/// The install's description inside its root.
inline constexpr auto infoPath = "share/folivo/install.json";

/// The root of a self-contained install whose program lives in `executableDir` (<root>/bin): its
/// share/folivo/install.json says "self-contained" and the root's parent is writable. None for any other run
/// (a build tree, a package-managed install), which only downloads updates.
std::optional<QString> selfContainedRoot(const QString &executableDir);

/// The start time of a running process in clock ticks since boot (/proc/<pid>/stat): with the pid it names the
/// process even after the pid is reused. None when no such process runs.
std::optional<quint64> processStartTicks(qint64 pid);
} // namespace InstallLocation
