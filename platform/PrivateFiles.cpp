#include "platform/PrivateFiles.h"

#include <QFile>

#include <sys/stat.h>

#include <optional>

namespace {
std::optional<mode_t> found;

/// The process's umask as the kernel reports it, without changing it for a moment as umask() would.
std::optional<mode_t> currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (!line.startsWith("Umask:"))
            continue;
        bool isNumber = false;
        const uint mask = line.mid(6).trimmed().toUInt(&isNumber, 8);
        if (isNumber)
            return mode_t(mask);
    }
    return std::nullopt;
}
} // namespace

namespace PrivateFiles {
void narrowUmask()
{
    const mode_t before = ::umask(077);
    if (!found)
        found = before;
}

mode_t userUmask()
{
    if (found)
        return *found;
    return currentUmask().value_or(022);
}
} // namespace PrivateFiles
