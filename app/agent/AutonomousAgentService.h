#pragma once

#include "Models/TranscriptData.h"
#include "Models/TranscriptProcessingOption.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AgentHost;
class AgentService;
class Document;
class TranscriptAgentTools;

/// Turns one voice transcript into documents and folders without asking the user anything: the model gets an
/// account of the library and the transcript, and every tool it calls is carried out at once (TranscriptAgentTools).
/// At most maxSteps model requests per run, one run at a time. The sidebar agent keeps a checkpoint "Transcript
/// processing" of every existing document before the run first changes its text. Main thread only; the host (the
/// application state) owns the service and is held weakly.
class AutonomousAgentService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString currentTask READ currentTask NOTIFY currentTaskChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)

public:
    /// Model requests per run, at most.
    static constexpr int maxSteps = 20;
    /// The backend name of the agent's system prompt.
    static inline const QString promptName = QStringLiteral("autonomous_agent");
    /// How long a fetched system prompt is used.
    static constexpr std::chrono::seconds defaultPromptCacheDuration{300};
    /// The preview of the checkpoints the run keeps.
    static inline const QString checkpointPreview = QStringLiteral("Transcript processing");

    /// Gives the user's transcript preferences as the block the system text carries.
    using PreferencesSource = std::function<QString()>;

    /// A service over the host, which must be alive at construction.
    explicit AutonomousAgentService(AgentHost &host, QObject *parent = nullptr);

    /// True while a run goes on.
    bool isWorking() const { return m_isWorking; }
    /// "Processing transcript" during a run, empty otherwise.
    const QString &currentTask() const { return m_currentTask; }
    /// The current step of a run, empty otherwise.
    const QString &progress() const { return m_progress; }

    /// The sidebar agent, which keeps the checkpoints of the documents a run changes; none: no checkpoints.
    void setSidebarAgent(AgentService *agent);
    /// Where the user's transcript preferences come from (the transcript preferences, once they exist).
    void setPreferencesSource(PreferencesSource source) { m_preferences = std::move(source); }
    /// Tests shorten the prompt's lifetime and the web search's limit.
    void setPromptCacheDuration(std::chrono::milliseconds duration) { m_promptCacheDuration = duration; }
    void setWebSearchTimeout(std::chrono::milliseconds limit) { m_webSearchTimeout = limit; }

    /// The system prompt: the backend's (kept for the cache duration), else the built-in one. Never fails.
    QCoro::Task<QString> loadSystemPrompt();
    /// The version of the prompt last fetched from the backend; none before a fetch succeeded.
    std::optional<qint64> cachedPromptVersion() const { return m_cachedPromptVersion; }

    /// Processes the transcript of the document with the chosen options; returns when the run has ended. Does
    /// nothing while another run goes on or when the host is gone. Every saved change is announced at once
    /// ("DocumentDidUpdateExternally" with the document); a run that ends normally posts the notification once more
    /// without a document. A failed model request ends the run with the progress "Error: " and the description.
    QCoro::Task<void> processTranscript(Document *document, TranscriptData transcript,
                                        QSet<TranscriptProcessingOption> options);

Q_SIGNALS:
    void isWorkingChanged();
    void currentTaskChanged();
    void progressChanged();

private:
    /// The system text of a run over the document.
    QCoro::Task<QString> systemText(QString title, QUuid id, QString folderPath,
                                    QSet<TranscriptProcessingOption> options);
    /// The conversation of the run, sent until the model stops calling tools or the steps run out; false when a
    /// request failed.
    QCoro::Task<bool> converse(QJsonArray messages, std::shared_ptr<TranscriptAgentTools> tools);
    void keepCheckpoint(const Document &document, const QString &body);
    void setWorking(bool working);
    void setCurrentTask(const QString &task);
    void setProgress(const QString &progress);
    AgentHost *liveHost() const;

    AgentHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    QPointer<AgentService> m_sidebarAgent;
    PreferencesSource m_preferences;
    bool m_isWorking = false;
    QString m_currentTask;
    QString m_progress;
    std::optional<QString> m_cachedSystemPrompt;
    std::optional<qint64> m_cachedPromptVersion;
    std::optional<QDateTime> m_lastPromptFetch;
    std::chrono::milliseconds m_promptCacheDuration = defaultPromptCacheDuration;
    std::chrono::milliseconds m_webSearchTimeout{10'000};
};
