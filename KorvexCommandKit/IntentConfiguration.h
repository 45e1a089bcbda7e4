#pragma once

#include <QString>

#include <optional>

/// The intent engine's settings.
struct IntentConfiguration
{
    /// Seconds.
    double timeout = 30;
    /// False: the language model counts as unavailable.
    bool enableLLMIntent = true;
    /// A model name for the service; none: the service's own.
    std::optional<QString> model;

    /// 30 s, enabled, no model.
    static const IntentConfiguration &defaultConfiguration()
    {
        static const IntentConfiguration defaults;
        return defaults;
    }
};
