#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

/// The ten colours a folder can have, in the order colour pickers list them.
enum class FolderColor { red, orange, yellow, green, teal, blue, indigo, purple, pink, brown };

/// Every colour, red to brown.
const QList<FolderColor> &allFolderColors();
/// The colour's raw value: its name ("red", ..., "brown"); also its id in lists.
QString rawValue(FolderColor color);
/// The colour whose raw value equals the text exactly (case-sensitive, no trimming), or none.
std::optional<FolderColor> folderColorFromRawValue(const QString &text);
/// The colour's sRGB value, opacity 1.
QColor colorValue(FolderColor color);
