#pragma once

#include "Models/DocumentDiff.h"

#include <QColor>
#include <QString>

#include <optional>

/// How large a proposed edit is, by the lengths of its two texts in user-perceived characters.
enum class ChangeMagnitude { minor, moderate, significant };

/// What a change magnitude shows on its badge.
struct MagnitudeBadge
{
    QString label;
    /// The symbol's name in the design's icon set.
    QString symbol;
    /// The glyph drawn for the symbol.
    QString glyph;
    QColor color;
};

/// The short texts and rules of the agent sidebar's rows and cards.
namespace SidebarTexts {
/// Significant when either text is longer than 500 characters or the length changes by more than half of the
/// original's (at least 1); else moderate when it changes by more than a fifth or by more than 100 characters.
ChangeMagnitude changeMagnitude(qsizetype originalLength, qsizetype modifiedLength);
ChangeMagnitude changeMagnitude(const DocumentDiff &diff);
MagnitudeBadge badge(ChangeMagnitude magnitude);

/// The title of a tool message's row: a few tools have their own, any other name has its underscores made
/// spaces and is put in title case; "Unknown" without a name. An edit tool whose result is an error says so
/// rather than claim the edit.
QString toolTitle(const std::optional<QString> &toolName, const QString &result);

/// The first 200 characters of a card's Before or After text, with "..." when it is longer.
QString previewText(const QString &text);
/// A checkpoint's request preview, with "..." when it holds 50 characters or more.
QString checkpointPreview(const QString &promptPreview);
/// A count as a decimal integer, as badges show it.
QString countText(qint64 count);
} // namespace SidebarTexts
