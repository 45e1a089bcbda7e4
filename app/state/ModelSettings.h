#pragma once

#include "app/backend/GatewayPointer.h"
#include "platform/UserDefaults.h"

#include <QObject>

#include <qcoro/qcorotask.h>

class ConvexService;
struct ModelSettingsResponse;

/// The user's choice whether AI writing suggestions are on, kept in the user defaults under
/// "suggestionsEnabled" and in step with the backend's settings record: every local change is sent up, and
/// after sign-in the backend's value replaces the local one. Used on the main thread.
class ModelSettings : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_PROPERTY(bool suggestionsEnabled READ suggestionsEnabled WRITE setSuggestionsEnabled NOTIFY
                   suggestionsEnabledChanged)
    Q_PROPERTY(bool isSyncingFromCloud READ isSyncingFromCloud NOTIFY isSyncingFromCloudChanged)
    Q_PROPERTY(ConvexService *convexService READ convexService WRITE setConvexService NOTIFY convexServiceChanged)

public:
    /// The user-defaults key of the choice.
    static const QString suggestionsEnabledKey;

    /// Reads the choice from the defaults: true when absent or not a truth value.
    explicit ModelSettings(UserDefaults &defaults = UserDefaults::standard(), QObject *parent = nullptr);

    /// The application's instance, made on first use.
    static ModelSettings &shared();

    /// Whether AI writing suggestions are on.
    bool suggestionsEnabled() const { return m_suggestionsEnabled; }
    /// Stores the choice in the defaults and, unless a backend value is being applied, sends it to the
    /// backend in a task nobody waits for. Runs on every assignment; observers hear only real changes.
    void setSuggestionsEnabled(bool enabled);
    /// Goes back to the default choice (on) without sending it anywhere: the signed-out user's choice is not
    /// the next user's.
    void forgetChoice();
    /// True only while a backend value is being applied.
    bool isSyncingFromCloud() const { return m_isSyncingFromCloud; }
    /// The backend service, held weakly; none until set.
    ConvexService *convexService() const;
    /// Sets the backend service.
    void setConvexService(ConvexService *service);

    /// Takes the backend's value when it has one; logs the outcome, never fails.
    QCoro::Task<void> syncFromCloud();
    /// Applies the record's choice, when it has one, without sending it back.
    void applyCloudSettings(const ModelSettingsResponse &settings);
    /// Sends the choice as the only setting to update; logs the outcome, never fails.
    static QCoro::Task<void> syncToCloud(GatewayPointer service, bool enabled);

Q_SIGNALS:
    void suggestionsEnabledChanged();
    void isSyncingFromCloudChanged();
    void convexServiceChanged();

private:
    void setSyncingFromCloud(bool syncing);

    UserDefaults &m_defaults;
    GatewayPointer m_convexService;
    bool m_isSyncingFromCloud = false;
    bool m_suggestionsEnabled = true;
};
