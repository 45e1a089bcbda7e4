#pragma once

#include "llm-client/UniversalLanguageModelSession.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class LLMClient;

/// A chat-completions model behind one client, handing out conversations with
/// it. Every session it makes shares its client.
class UniversalLanguageModel
{
public:
    explicit UniversalLanguageModel(std::shared_ptr<LLMClient> client) : m_client(std::move(client)) {}

    const std::shared_ptr<LLMClient> &client() const { return m_client; }

    /// A new conversation on the model's client, with the instructions (when
    /// given) as its system message and the tools the model may call.
    std::unique_ptr<UniversalLanguageModelSession>
    makeSession(std::optional<QString> instructions = {},
                const QList<UniversalLanguageModelSession::Tool> &tools = {}) const
    {
        return std::make_unique<UniversalLanguageModelSession>(m_client, std::move(instructions), tools);
    }

private:
    std::shared_ptr<LLMClient> m_client;
};
