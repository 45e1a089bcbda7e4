#pragma once

#include "app/backend/PackedUtf8.h"

#include <QByteArray>

#include <memory>

/// Identical UTF-8 texts held once in the process, packed (PackedUtf8). The backend's document list and the
/// navigator's search both keep every body of the library: a text given through here that another holder keeps
/// already comes back as that holder's, and its own copy is freed. The texts are held only by their holders (the
/// table's entries are weak). Any thread.
namespace SharedUtf8 {
/// A shared text that is never null.
using Bytes = std::shared_ptr<const PackedUtf8>;

/// The text, shared with any other holder of the same text.
Bytes shared(QByteArray utf8);
} // namespace SharedUtf8
