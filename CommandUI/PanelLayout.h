#pragma once

#include <QRectF>

class CommandBarState;

/// The command bar panel's sizes, estimated without laying out any text.
namespace PanelLayout {
/// The panel's height with only the input row.
constexpr double compactHeight = 52;

/// The height the view asks for: a base for the exchange, room for loading, streamed text, the answer's
/// text, card and error (50 characters a line, 22 points a line, capped), or the expanded history.
double requestedHeight(const CommandBarState &state);
/// The height actually applied: at least the compact height, at most maxHeight.
double clampedHeight(double requested, double maxHeight);
/// Whether a new height is worth a frame change (more than one point away).
bool heightChanges(double current, double next);
/// The frame on a screen area (y grows downwards): centred horizontally, its centre line verticalOffset of the
/// area's height below the area's top.
QRectF frameOn(const QRectF &available, double width, double height, double verticalOffset);
} // namespace PanelLayout
