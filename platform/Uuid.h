#pragma once

#include <QString>
#include <QUuid>

#include <optional>

/// Text forms of ids: documents, folders and blocks are written in the upper-case 8-4-4-4-12 form.
namespace Uuid {
/// 36 characters, upper-case hexadecimal, hyphenated, without braces.
QString text(const QUuid &id);
/// Reads the 8-4-4-4-12 form in either letter case (no braces); none for any other text.
std::optional<QUuid> parse(QStringView text);
/// A fresh random (version 4) id.
QUuid random();
} // namespace Uuid
