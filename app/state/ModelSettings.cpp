/*
 * Keeps one on/off choice in step across a member, the user defaults and the backend's record. The
 * changes made here after construction pass through setSuggestionsEnabled, whether they come from
 * the user, a reset or the cloud, and m_isSyncingFromCloud decides there whether the value also
 * goes up. A download awaits the gateway first and raises that flag only while it applies the
 * answer.
 */
#include "app/state/ModelSettings.h"

#include "app/backend/ConvexModels.h"
#include "platform/Log.h"

#include <QPointer>

const QString ModelSettings::suggestionsEnabledKey = QStringLiteral("suggestionsEnabled");

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

/// The stored choice; true when there is none or it is not a truth value. The defaults file gives a stored
/// truth value back as the text "true" or "false" after a restart.
bool storedChoice(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // Only the exact text "false" turns the choice off; "False" or "0" counts as on.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() != QStringLiteral("false");
    return true;
}
} // namespace

// The value goes straight into the member, so construction writes nothing back, emits no signal
// and sends nothing.
ModelSettings::ModelSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_suggestionsEnabled(storedChoice(defaults.value(suggestionsEnabledKey)))
{
}

ModelSettings &ModelSettings::shared()
{
    // Allocated once and not deleted here, so its destructor does not run among the static ones at
    // exit.
    static ModelSettings *instance = new ModelSettings();
    return *instance;
}

void ModelSettings::setSuggestionsEnabled(bool enabled)
{
    if (m_suggestionsEnabled != enabled) {
        m_suggestionsEnabled = enabled;
        Q_EMIT suggestionsEnabledChanged();
    }
    // Stored even when the value is unchanged, so that a choice that was only the assumed default
    // becomes an explicit entry.
    m_defaults.setValue(suggestionsEnabledKey, enabled);
    if (m_isSyncingFromCloud || !m_convexService)
        return;
    // A QCoro task starts at once and runs on after its handle is dropped. The function is static
    // and has its own copies of the arguments, so it does not need this object to stay alive.
    syncToCloud(m_convexService, enabled);
}

void ModelSettings::forgetChoice()
{
    // The flag is set without its signal and put back to its earlier value, not to false, so that
    // a reset during a cloud update does not end that update's protection early.
    const bool wasSyncing = m_isSyncingFromCloud;
    m_isSyncingFromCloud = true;
    setSuggestionsEnabled(true);
    m_isSyncingFromCloud = wasSyncing;
}

ConvexService *ModelSettings::convexService() const
{
    return m_convexService;
}

void ModelSettings::setConvexService(ConvexService *service)
{
    if (m_convexService == service)
        return;
    m_convexService = service;
    Q_EMIT convexServiceChanged();
}

QCoro::Task<void> ModelSettings::syncFromCloud()
{
    if (!m_convexService) {
        Log::line(QStringLiteral("ModelSettings: ConvexService not configured, skipping cloud sync"));
        co_return;
    }
    // This object may be destroyed while the request is awaited, so after the wait it is reached
    // only through this weak pointer.
    QPointer<ModelSettings> self(this);
    std::optional<ModelSettingsResponse> settings;
    try {
        settings = co_await ConvexModels::getModelSettings(*m_convexService);
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("ModelSettings: Failed to sync from cloud: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!settings) {
        Log::line(QStringLiteral("ModelSettings: No cloud settings found"));
        co_return;
    }
    if (self)
        self->applyCloudSettings(*settings);
}

void ModelSettings::applyCloudSettings(const ModelSettingsResponse &settings)
{
    setSyncingFromCloud(true);
    if (settings.suggestionsEnabled) {
        setSuggestionsEnabled(*settings.suggestionsEnabled);
        Log::line(QStringLiteral("ModelSettings: Synced suggestionsEnabled from cloud: ") +
                  boolText(*settings.suggestionsEnabled));
    }
    setSyncingFromCloud(false);
}

QCoro::Task<void> ModelSettings::syncToCloud(GatewayPointer service, bool enabled)
{
    if (!service)
        co_return;
    try {
        co_await ConvexModels::updateModelSettings(*service, std::nullopt, std::nullopt, enabled);
        Log::line(QStringLiteral("ModelSettings: Synced suggestionsEnabled to cloud: ") + boolText(enabled));
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("ModelSettings: Failed to sync suggestionsEnabled to cloud: ") +
                  QString::fromUtf8(error.what()));
    }
}

void ModelSettings::setSyncingFromCloud(bool syncing)
{
    if (m_isSyncingFromCloud == syncing)
        return;
    m_isSyncingFromCloud = syncing;
    Q_EMIT isSyncingFromCloudChanged();
}
