#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// Where a chat-completions client sends its requests: a local server reached
/// without credentials, or an external hosted one that takes a bearer key.
class LLMHost
{
public:
    enum class Kind { local, external };

    static LLMHost local(QUrl baseURL, std::optional<QString> defaultModel = std::nullopt)
    {
        return LLMHost(Kind::local, std::move(baseURL), std::nullopt, std::move(defaultModel));
    }
    static LLMHost external(QUrl baseURL, QString apiKey, std::optional<QString> defaultModel = std::nullopt)
    {
        return LLMHost(Kind::external, std::move(baseURL), std::move(apiKey), std::move(defaultModel));
    }

    Kind kind() const { return m_kind; }
    /// The server root; requests go to its "v1/chat/completions".
    const QUrl &baseURL() const { return m_baseURL; }
    /// The key of an external host; none for a local one.
    const std::optional<QString> &apiKey() const { return m_apiKey; }
    /// The model sessions ask for when their options name none.
    const std::optional<QString> &defaultModel() const { return m_defaultModel; }

private:
    LLMHost(Kind kind, QUrl baseURL, std::optional<QString> apiKey, std::optional<QString> defaultModel)
        : m_kind(kind)
        , m_baseURL(std::move(baseURL))
        , m_apiKey(std::move(apiKey))
        , m_defaultModel(std::move(defaultModel))
    {
    }

    Kind m_kind;
    QUrl m_baseURL;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_defaultModel;
};
