#pragma once

#include <QMetaType>
#include <QString>

/// The style commands of the rich-text editor.
enum class TextStyle { bold, italic, underline, alignLeft, alignCenter, alignRight };

/// The notifications between a rich-text editor and its view model, and the user-info keys of their arguments.
namespace RichTextNotifications {
/// Asks the editor of the posting view model for a style; user-info "style" holds a TextStyle.
inline const QString applyTextStyle = QStringLiteral("applyTextStyle");
/// Asks the editor of the posting view model for a larger or smaller font; user-info "larger" holds a bool.
inline const QString changeTextFontSize = QStringLiteral("changeTextFontSize");
/// Posted by an editor at each selection change, with its view model as the object.
inline const QString deselectImages = QStringLiteral("deselectImages");
inline const QString styleKey = QStringLiteral("style");
inline const QString largerKey = QStringLiteral("larger");
} // namespace RichTextNotifications

Q_DECLARE_METATYPE(TextStyle)
