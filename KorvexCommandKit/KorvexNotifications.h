#pragma once

#include <QString>

/// The kit's notification names on the default centre, posted without an object.
namespace KorvexNotifications {
inline const QString show = QStringLiteral("KorvexCommandShow");
inline const QString hide = QStringLiteral("KorvexCommandHide");
inline const QString toggle = QStringLiteral("KorvexCommandToggle");
/// userInfo "commandId" (QString), "result" (KorvexCommandResult).
inline const QString commandExecuted = QStringLiteral("KorvexCommandExecuted");
/// userInfo "result" (KorvexSearchResult), "commandResult" (KorvexCommandResult) when the provider answered.
inline const QString searchResultSelected = QStringLiteral("KorvexSearchResultSelected");
/// userInfo "item" (KorvexRecentItem), "commandResult" (KorvexCommandResult) when the provider answered.
inline const QString recentItemSelected = QStringLiteral("KorvexRecentItemSelected");
} // namespace KorvexNotifications
