#pragma once

#include <QIcon>
#include <QPalette>

/// The record button's symbols, drawn from bundled SVG shapes in a palette colour.
namespace TranscriptIcons {
enum class Symbol { microphone, stop, more, processed };

/// The symbol filled with the colour.
QIcon icon(Symbol symbol, const QColor &color);
/// The symbol in the palette's text colour (red for stop, green for processed).
QIcon icon(Symbol symbol, const QPalette &palette);
} // namespace TranscriptIcons
