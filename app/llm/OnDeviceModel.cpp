/*
 * Holds the address and name of a model read from the settings, together with two timeouts.
 * Availability is answered as "not configured", and generation fails with the same text.
 */
#include "app/llm/OnDeviceModel.h"

#include "llm-client/LLMClient.h"
#include "platform/UserDefaults.h"

OnDeviceModel::OnDeviceModel(QUrl baseUrl, QString model) : m_baseUrl(std::move(baseUrl)), m_model(std::move(model)) {}

OnDeviceModel::~OnDeviceModel() = default;

std::shared_ptr<OnDeviceModel> OnDeviceModel::fromSettings(const UserDefaults &defaults)
{
    // The settings are read once, here; a later change to them does not reach an object already
    // made.
    return std::make_shared<OnDeviceModel>(QUrl(defaults.stringValue(urlKey)), defaults.stringValue(modelKey));
}

void OnDeviceModel::setTimeouts(std::chrono::milliseconds probe, std::chrono::milliseconds generation)
{
    m_probeTimeout = probe;
    m_generationTimeout = generation;
}

QCoro::Task<OnDeviceModel::Availability> OnDeviceModel::availability() const
{
    co_return Availability{false, QStringLiteral("not configured")};
}

QCoro::Task<QJsonObject> OnDeviceModel::generate(QString, QString, OpenAI::JSONSchema::Node, QStringList) const
{
    throw OnDeviceModelError(QStringLiteral("not configured"));
    // Never reached, but its co_return makes this function a coroutine, so the exception above is
    // delivered when the task is awaited.
    co_return {};
}

QString OnDeviceModel::schemaViolation(const QJsonObject &, const OpenAI::JSONSchema &, const QStringList &)
{
    return {};
}
