#include "app/settings/update/InstallLocation.h"

#include "app/settings/update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace InstallLocation {

std::optional<QString> selfContainedRoot(const QString &executableDir)
{
    const QFileInfo bin(executableDir);
    if (bin.fileName() != u"bin")
        return std::nullopt;
    const QString root = QFileInfo(bin.absolutePath()).canonicalFilePath();
    QFile info(QDir(root).filePath(QString::fromLatin1(infoPath)));
    if (root.isEmpty() || !info.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto decoded = UpdateRules::InstallInfo::decode(info.read(64 * 1024));
    if (!decoded || decoded->kind != u"self-contained" || !QFileInfo(QFileInfo(root).absolutePath()).isWritable())
        return std::nullopt;
    return root;
}

std::optional<quint64> processStartTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses; the fields after its last ")" are plain.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // starttime is field 22 of the line; the ones after the name start at field 3.
    constexpr qsizetype startTimeIndex = 22 - 3;
    bool ok = false;
    const quint64 ticks = fields.size() > startTimeIndex ? fields[startTimeIndex].toULongLong(&ok) : 0;
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

} // namespace InstallLocation
