#pragma once

#include <QString>

/// Where the application keeps its files. Both folders can be moved with environment variables so
/// that tests and a second instance never touch the user's real ones.
namespace Paths {
/// The user's Documents folder (FOLIVO_DOCUMENTS_DIR overrides it). Document bodies live directly in it.
QString documentsDir();
/// The application data folder (FOLIVO_DATA_DIR overrides it): the model store, settings, backend data.
QString dataDir();
} // namespace Paths
