#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QDateTime;
class QHBoxLayout;
class QLabel;
struct TranscriptData;

/// The type sizes, colours and shared rows of the record button and the transcript sheets.
namespace TranscriptStyle {
QFont caption(const QFont &base);
QFont subheadline(const QFont &base, QFont::Weight weight = QFont::Normal);
QFont headline(const QFont &base);
QFont title2(const QFont &base);

/// The palette's text colour at the given opacity.
QColor primary(const QPalette &palette, qreal opacity = 1.0);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
/// Whether the palette is the dark appearance.
bool isDark(const QPalette &palette);

/// A label in the font and the palette's text colour, following the palette.
QLabel *label(const QString &text, const QFont &font);
/// A label in the font and the palette's secondary colour, following the palette.
QLabel *secondaryLabel(const QString &text, const QFont &font);
/// A label in the font and the colour.
QLabel *label(const QString &text, const QFont &font, const QColor &color);
/// The recording date: the locale's abbreviated date (its long date without the weekday, the month shortened)
/// and short time without seconds, in local time.
QString recordedAtText(const QDateTime &at);
/// The text cut to at most the given number of lines of the width, the last one ending in an ellipsis when cut.
QString elidedToLines(const QString &text, const QFont &font, int width, int lines);
/// The transcript's date after the calendar symbol, flexible space, and its length after the clock symbol, in the
/// caption font and the secondary colour.
QHBoxLayout *headerRow(const TranscriptData &transcript, const QFont &base, const QPalette &palette);
} // namespace TranscriptStyle
