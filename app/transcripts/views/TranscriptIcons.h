#pragma once

#include <QIcon>
#include <QPalette>
#include <QPixmap>

/// The symbols of the record button and the transcript sheets, drawn from bundled SVG shapes in a palette colour.
namespace TranscriptIcons {
/// processed is also the mark of a chosen option, unchosen its empty ring; summary, notes and sparkles stand for
/// the processing options (summary also for viewing the transcript, sparkles also for processing it).
enum class Symbol {
    microphone,
    stop,
    more,
    processed,
    unchosen,
    summary,
    notes,
    sparkles,
    calendar,
    clock,
    waveform,
    pencil,
    replace,
    trash
};

/// The symbol filled with the colour, size pixels square.
QPixmap pixmap(Symbol symbol, const QColor &color, int size);
/// The symbol filled with the colour.
QIcon icon(Symbol symbol, const QColor &color);
/// The symbol in the palette's text colour (red for stop, green for processed).
QIcon icon(Symbol symbol, const QPalette &palette);
/// One frame of a spinning progress indicator in the colour: an open ring turned by the angle in degrees.
QPixmap spinner(const QColor &color, int size, int angle);
} // namespace TranscriptIcons
