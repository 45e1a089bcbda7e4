#pragma once

#include "KorvexCommandKit/KorvexCommandResult.h"

#include <QVariantMap>

#include <optional>

/// The texts made around a tool run: the status line while it runs, the card type of an action, and the
/// text a read tool's result is handed to the model as.
namespace ToolResultText {
/// "Listing your documents...", "Searching for "q"...", "Reading "t"...", ...; none for other tools.
std::optional<QString> toolStatusText(const QString &commandId, const QVariantMap &parameters);
/// The raw card type by the words the id holds: "createdNote", "savedLink", "openedApp", "searchedNotes",
/// "other".
QString actionConfirmation(const QString &commandId);
/// The result as the model reads it: an error, a document, a list, search hits, or message and data.
QString formatToolResult(const QString &commandId, const KorvexCommandResult &result);
} // namespace ToolResultText
