#pragma once

#include <QString>

#include <optional>

/// What the user was doing when the bar opened; travels with the commands run from it.
struct KorvexCommandContext
{
    std::optional<QString> activeAppBundleId;
    std::optional<QString> activeAppName;
    std::optional<QString> selectedText;
    std::optional<QString> browserUrl;
    std::optional<QString> browserTitle;
    std::optional<QString> clipboardText;

    /// All six absent.
    static const KorvexCommandContext &empty()
    {
        static const KorvexCommandContext none;
        return none;
    }
};
