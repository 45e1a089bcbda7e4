#pragma once

#include "platform/Error.h"

#include <QString>

#include <memory>

class ModelContainer;

/// Raised when the document store cannot be opened even after moving the unreadable one aside; the program
/// cannot start without a store.
class StoreRecoveryError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

namespace StoreRecovery {
/// Opens the store of documents and folders at the path. When it cannot be opened, the store's files are moved
/// aside (kept beside it under a dated name, never deleted) and a new store is made once. Throws
/// StoreRecoveryError when a file cannot be moved aside or the new store cannot be made either.
std::unique_ptr<ModelContainer> open(const QString &storePath);
/// Moves the store's files ("default.store" and its "-shm" and "-wal" companions) that exist aside, each to
/// "<name>.unreadable-<yyyyMMdd-HHmmss>". Returns false when a file could not be moved.
bool moveAside(const QString &storePath);
} // namespace StoreRecovery
