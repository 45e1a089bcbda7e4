#pragma once

#include "KorvexCommandKit/KorvexLLMService.h"

class GroqService;
class UserDefaults;

/// The command bar's language-model service, lent by the application's gateway:
/// the command bar then uses the same backend functions, sign-in token and
/// quota errors as the rest of the application. Every operation continues on
/// the main thread, where the gateway runs; failures reach the caller
/// unchanged. A request whose messages carry a picture goes to the gateway's
/// vision model, which the backend maps like any other model id.
class GroqLLMAdapter : public KorvexLLMService
{
public:
    /// The gateway and the settings must outlive the adapter.
    GroqLLMAdapter(GroqService &groqService, const UserDefaults &defaults);

    /// The setting that lets the command bar show the model the screen.
    static inline const QString visionSetting = QStringLiteral("commandBarVision");

    /// The gateway's chat with the tools as given and its default model (the
    /// vision model for messages with an "image_url" part).
    QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) override;
    /// The gateway's streamed chat with its default model (or the vision model,
    /// as chat chooses); onChunk gets the text accumulated so far.
    QCoro::Task<QString> streamChat(QJsonArray messages, ChunkHandler onChunk) override;
    /// Always true: a request without a signed-in user fails when it is made.
    bool isAvailable() const override;
    /// The setting "commandBarVision", on unless set off: pictures then go to
    /// the vision model.
    bool supportsVision() const override;
    /// The gateway's classification, its type text mapped by queryTypeFor.
    QCoro::Task<QueryClassification> classifyQuery(QString query) override;

    /// "simple_action" and "document_query" (exactly, letter case included) name
    /// their types; any other text is conversational.
    static QueryType queryTypeFor(const QString &typeText);
    /// The vision model when a message's content lists an "image_url" part;
    /// else none (the gateway's default).
    static std::optional<QString> modelFor(const QJsonArray &messages);

private:
    GroqService &m_groqService;
    const UserDefaults &m_defaults;
};
