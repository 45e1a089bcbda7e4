#pragma once

#include <QString>

/// The names the panel side and the command bar controller exchange on the default centre, without an object.
namespace CommandBarNotifications {
inline const QString hide = QStringLiteral("CommandBarHide");
inline const QString executeSelected = QStringLiteral("CommandBarExecuteSelected");
/// userInfo "query": the typed text.
inline const QString queryChanged = QStringLiteral("CommandBarQueryChanged");
/// userInfo "query": the request text; "requestId": the id CommandBarState::startQuery gave it.
inline const QString processNaturalLanguage = QStringLiteral("CommandBarProcessNaturalLanguage");
/// userInfo "result": one CommandResultType.
inline const QString execute = QStringLiteral("CommandBarExecute");
inline const QString requestData = QStringLiteral("CommandBarRequestData");
inline const QString quickActionsUpdated = QStringLiteral("CommandBarQuickActionsUpdated");
inline const QString recentItemsUpdated = QStringLiteral("CommandBarRecentItemsUpdated");
inline const QString resultsUpdated = QStringLiteral("CommandBarResultsUpdated");
inline const QString llmAvailabilityUpdated = QStringLiteral("CommandBarLLMAvailabilityUpdated");
inline const QString focusInput = QStringLiteral("CommandBarFocusInput");
/// userInfo "height": points, a double.
inline const QString requestHeight = QStringLiteral("CommandBarRequestHeight");
} // namespace CommandBarNotifications
