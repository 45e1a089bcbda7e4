#pragma once

#include "Models/Document.h"
#include "app/agent/AgentService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

/// A tool call as a model sends it: its id, the tool's name and the arguments as JSON text.
inline QJsonObject call(const QString &id, const QString &name, const QString &arguments)
{
    return {{"id", id}, {"type", "function"}, {"function", QJsonObject{{"name", name}, {"arguments", arguments}}}};
}

inline QJsonObject call(const QString &id, const QString &name, const QJsonObject &arguments)
{
    return call(id, name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
}

/// A model reply that calls the tools.
inline FakeChatEndpoint::Reply calling(const QList<QJsonObject> &calls, const QString &content = {})
{
    QJsonObject message{{"role", "assistant"}, {"content", content}};
    QJsonArray list;
    for (const QJsonObject &one : calls)
        list.append(one);
    message.insert("tool_calls", list);
    return FakeChatEndpoint::message(message, QStringLiteral("tool_calls"));
}

/// The application state with its writing agent over an embedded backend whose model is the strict fake
/// endpoint, signed in as one user.
class AgentFixture : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.apiKey = QStringLiteral("sk-backend-key");
        settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
        settings.timeout = std::chrono::milliseconds(2000);
        startState(QStringLiteral("user_agent"), settings,
                   AppStateOptions{.uploadDebounce = std::chrono::milliseconds(10)});
        runTask(handleSignIn(
            SignInUser{QStringLiteral("user_agent"), QStringLiteral("user_agent@example.com"), std::nullopt}));
    }

    void TearDown() override
    {
        EXPECT_EQ(endpoint.protocolErrors(), QStringList());
        LanguageModelStateFixture::TearDown();
    }

    Document *makeDocument(const QString &title, const QString &text)
    {
        Document *document = createDocument(title, text);
        EXPECT_NE(document, nullptr);
        return document;
    }

    static QString idOf(const Document *document) { return Uuid::text(document->id()); }

    /// The messages of the endpoint's request.
    QJsonArray sentMessages(qsizetype index) const
    {
        return endpoint.requests().at(index).json().value(QLatin1String("messages")).toArray();
    }

    /// The texts of the conversation's messages, in order.
    QStringList contents() const
    {
        QStringList texts;
        for (const AgentMessage &message : agent().messages())
            texts.append(message.content);
        return texts;
    }

    void send(const QString &text) { runTask(agent().sendMessage(text)); }
};
