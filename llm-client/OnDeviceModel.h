#pragma once

#include "llm-client/JSONSchema.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

class LLMClient;
class UserDefaults;

/// Why the on-device model gave no usable answer.
class OnDeviceModelError : public std::exception
{
public:
    explicit OnDeviceModelError(QString description)
        : m_description(std::move(description))
        , m_bytes(m_description.toUtf8())
    {
    }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    QString m_description;
    QByteArray m_bytes;
};

/// The language model on this machine: an OpenAI-compatible server on a loopback address (llama.cpp, ollama),
/// named by the environment variable FOLIVO_LOCAL_MODEL_URL or the settings "localModelUrl" and "localModel"
/// (the older "onDeviceModelUrl" and "onDeviceModel" still count when those are unset). It screens,
/// classifies and mines text without a cloud request, so the text stays on the machine; it is never reached
/// through the backend.
class OnDeviceModel
{
public:
    static inline const QString urlKey = QStringLiteral("localModelUrl");
    static inline const QString modelKey = QStringLiteral("localModel");
    static inline const QString olderUrlKey = QStringLiteral("onDeviceModelUrl");
    static inline const QString olderModelKey = QStringLiteral("onDeviceModel");
    static inline const char *const urlVariable = "FOLIVO_LOCAL_MODEL_URL";
    /// How long the server may take to list its models before it counts as unavailable.
    static constexpr std::chrono::milliseconds probeTimeout{2000};
    /// How long one generation may take: the answer is not streamed, so the server is silent until it is done.
    static constexpr std::chrono::milliseconds generationTimeout{30000};

    /// Whether the model can be used, and why not.
    struct Availability
    {
        bool available = false;
        /// Why it is unavailable ("not configured", ...); empty when available.
        QString reason;
        /// The server answered that its model is still loading (503).
        bool notReady = false;
    };

    /// A model at the server's base URL (an empty URL: not configured).
    OnDeviceModel(QUrl baseUrl, QString model);
    ~OnDeviceModel();
    OnDeviceModel(const OnDeviceModel &) = delete;
    OnDeviceModel &operator=(const OnDeviceModel &) = delete;

    /// The model the environment or the settings name.
    static std::shared_ptr<OnDeviceModel> fromSettings(const UserDefaults &defaults);

    const QUrl &baseUrl() const { return m_baseUrl; }
    const QString &model() const { return m_model; }
    /// Tests shorten the limits.
    void setTimeouts(std::chrono::milliseconds probe, std::chrono::milliseconds generation);

    /// Unavailable when not configured, not on a loopback address, or when "GET /v1/models" gives no
    /// successful answer within the probe limit. Never throws.
    QCoro::Task<Availability> availability() const;

    /// One JSON object filled in by the model. The schema (descriptions and guides) goes into the system
    /// message after the instructions. Throws OnDeviceModelError when the answer is late or not an object,
    /// or when a required property is missing, of another type or outside its guide (its enum, minimum,
    /// maximum); the enums of `hintOnlyEnums` only guide the model and are not checked. Also throws the
    /// client's errors.
    QCoro::Task<QJsonObject> generate(QString instructions, QString prompt, OpenAI::JSONSchema::Node schema,
                                      QStringList hintOnlyEnums = {}) const;

    /// Loads the model and reads the instructions once, so that the first real request does not wait for that;
    /// the answer (one token at most) is dropped. True when the model answered; never throws.
    QCoro::Task<bool> prewarm(QString instructions) const;

    /// The value's faults against an object schema: empty when it fits.
    static QString schemaViolation(const QJsonObject &value, const OpenAI::JSONSchema &schema,
                                   const QStringList &hintOnlyEnums = {});

private:
    QUrl m_baseUrl;
    QString m_model;
    std::shared_ptr<LLMClient> m_client;
    std::chrono::milliseconds m_probeTimeout = probeTimeout;
    std::chrono::milliseconds m_generationTimeout = generationTimeout;
};
