/*
 * Resolves each folder anew on every call, taking a non-empty environment variable over Qt's
 * standard location, and makes folders that only their owner can enter.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
QString fromEnvironment(const char *name, QStandardPaths::StandardLocation fallback)
{
    const QString overridden = qEnvironmentVariable(name);
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QStandardPaths::writableLocation(fallback);
}
} // namespace

QString Paths::documentsDir()
{
    return fromEnvironment("FOLIVO_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation);
}

QString Paths::dataDir()
{
    return fromEnvironment("FOLIVO_DATA_DIR", QStandardPaths::AppDataLocation);
}

QString Paths::cacheDir()
{
    return fromEnvironment("FOLIVO_CACHE_DIR", QStandardPaths::CacheLocation);
}

bool Paths::makePrivateFolder(const QString &path)
{
    // mkpath() also succeeds for a folder that exists, so its mode is narrowed too; parents keep
    // theirs.
    return QDir().mkpath(path)
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
