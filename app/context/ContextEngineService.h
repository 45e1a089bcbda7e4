#pragma once

#include "app/backend/GatewayPointer.h"
#include "app/context/ExtractionLadder.h"
#include "app/context/Memory.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ConvexService;
class OnDeviceModel;

/// Why the context engine could not do something; each case has its user-facing text.
class ContextEngineError : public std::exception
{
public:
    enum class Kind { modelUnavailable, extractionFailed, notConfigured, contextTooLarge, contentBlocked, rateLimited };
    explicit ContextEngineError(Kind kind, QString detail = {});
    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};

/// Remembers what the user writes about: mines the text of documents the user leaves into memories, stores
/// them in the backend, and reads back the short description of the user that model requests carry.
class ContextEngineService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY isExtractingChanged)
    Q_PROPERTY(bool isFoundationModelsAvailable READ isFoundationModelsAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(QString availabilityMessage READ availabilityMessage NOTIFY availabilityChanged)
    Q_PROPERTY(bool hasLanguageModelSession READ hasLanguageModelSession NOTIFY availabilityChanged)

public:
    static constexpr int maxRecentMemories = 100;
    /// How long the local model may take over one chunk of a document before the chunk counts as failed.
    static constexpr std::chrono::milliseconds chunkRequestTimeout{60000};

    /// Starts the one check of the local model.
    explicit ContextEngineService(std::shared_ptr<OnDeviceModel> model, QObject *parent = nullptr);

    void setConvexService(ConvexService *service);

    bool isExtracting() const { return m_isExtracting; }
    /// The instructions of the session opened, and warmed up, when the local model is available.
    static const QString sessionInstructions;

    bool isFoundationModelsAvailable() const { return m_isModelAvailable; }
    /// Whether the local model's session was opened and its warm-up answered.
    bool hasLanguageModelSession() const { return m_hasSession; }
    const QString &availabilityMessage() const { return m_availabilityMessage; }
    const std::optional<UserContext> &cachedUserContext() const { return m_cachedUserContext; }
    const QList<Memory> &recentMemoriesCache() const { return m_recentMemories; }

    /// The cached description of the user, else the backend's profile, else the summary and memories;
    /// UserContext() when nothing can be read. Never throws.
    QCoro::Task<UserContext> fetchUserContext();
    /// The text form of the engine's user context that model requests carry; empty without an engine or when
    /// nothing is known. Never throws.
    static QCoro::Task<QString> userContextSummary(QPointer<ContextEngineService> engine);
    /// Mines the new part of the document's text when there is enough of it; never throws.
    QCoro::Task<void> documentDidChange(QUuid documentId, QString title, QString content, bool force);
    /// Probes the local model once and records whether it can be used.
    QCoro::Task<void> checkFoundationModelsAvailability();
    /// Forgets what is known of the signed-out user: the cached description (a fetch under way does not write it
    /// back), the recent memories and what was seen of the documents. An extraction under way stores nothing.
    void forgetUser();

Q_SIGNALS:
    void isExtractingChanged();
    void availabilityChanged();

private:
    QCoro::Task<UserContext> fetchLegacyUserContext();
    QCoro::Task<void> initializeSession(std::shared_ptr<OnDeviceModel> model);
    QCoro::Task<QList<Memory>> extractWithFoundationModels(QString text, QString documentId, bool incremental);
    QCoro::Task<void> storeMemories(QList<Memory> memories);
    void setExtracting(bool extracting);
    void record(const QUuid &documentId, const QString &content, bool extracted);
    void remember(const QList<Memory> &stored);

    std::shared_ptr<OnDeviceModel> m_model;
    GatewayPointer m_convex;
    QHash<QUuid, DocumentSighting> m_sightings;
    QList<Memory> m_recentMemories;
    std::optional<UserContext> m_cachedUserContext;
    /// Moves on whenever the cache is emptied, so that a fetch begun before does not write its older answer back.
    quint64 m_contextGeneration = 0;
    /// Moves on at every sign-out: an extraction begun for the user before stores nothing.
    quint64 m_userSession = 0;
    bool m_isExtracting = false;
    bool m_isModelAvailable = false;
    bool m_hasSession = false;
    QString m_availabilityMessage = QStringLiteral("Checking availability...");
};
