#pragma once

#include <QString>

/// Where the application keeps its files. Both folders can be moved with environment variables so
/// that tests and a second instance never touch the user's real ones.
namespace Paths {
/// The user's Documents folder (FOLIVO_DOCUMENTS_DIR overrides it). Document bodies live directly in it.
QString documentsDir();
/// The application data folder (FOLIVO_DATA_DIR overrides it): the model store, settings, backend data.
QString dataDir();
/// The user's cache folder for the application (FOLIVO_CACHE_DIR overrides it): pictures kept to avoid
/// downloading them again.
QString cacheDir();
/// Creates the folder (and its parents) when missing and lets only its owner reach it (mode 0700), also when it
/// already existed with a wider mode: the data folders hold the user's documents, keys and images. False when
/// it cannot.
bool makePrivateFolder(const QString &path);
} // namespace Paths
