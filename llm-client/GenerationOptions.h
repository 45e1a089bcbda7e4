#pragma once

#include <QString>

#include <optional>

/// How a language-model session asks for one answer. Every field may be absent;
/// an absent one is left out of the request.
struct GenerationOptions
{
    /// Copied into the request's "temperature".
    std::optional<double> temperature = {};
    /// Copied into the request's "max_tokens".
    std::optional<qint64> maxTokens = {};
    /// The model asked for; when absent, the host's default model, else "default".
    std::optional<QString> model = {};
};
