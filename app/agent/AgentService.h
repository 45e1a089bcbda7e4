#pragma once

#include "Models/AgentMessage.h"
#include "Models/DocumentCheckpoint.h"
#include "Models/DocumentDiff.h"
#include "app/agent/AgentWorkingState.h"
#include "app/state/DocumentSearchService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AgentHost;
class Document;
class GroqService;
struct SubagentResult;
enum class SubagentType;

/// The writing agent behind the sidebar: it sends the conversation with a system message about the focused
/// document, the library and the user to the language model, carries out the tools the model calls and feeds
/// their results back until the model answers without tools or the request cap is reached. Edits its tools
/// propose wait in pendingDiffs until the user accepts or rejects them; the shown document changes only
/// through the editor, other documents through the sync manager. Before each message the focused document is
/// checkpointed. One run at a time; clearing the conversation ends the running one at its next wait.
/// Main thread only; the host (the application state) owns the agent and is held weakly.
class AgentService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AgentMessage> messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool isThinking READ isThinking NOTIFY isThinkingChanged)
    Q_PROPERTY(QList<DocumentDiff> pendingDiffs READ pendingDiffs NOTIFY pendingDiffsChanged)
    Q_PROPERTY(std::optional<QUuid> activeDocumentId READ activeDocumentId WRITE setActiveDocumentId NOTIFY
                   activeDocumentIdChanged)
    Q_PROPERTY(QString streamingContent READ streamingContent NOTIFY streamingContentChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(AgentWorkingState workingState READ workingState NOTIFY workingStateChanged)
    Q_PROPERTY(QList<DocumentCheckpoint> checkpoints READ checkpoints NOTIFY checkpointsChanged)

public:
    /// The model of every request.
    static inline const QString chatModel = QStringLiteral("moonshotai/kimi-k2-instruct-0905");
    /// Model requests per user message, at most.
    static constexpr int maxRequests = 25;
    /// What the conversation says when a run stopped at the request cap.
    static inline const QString stoppedAtCapNotice = QStringLiteral("Stopped after 25 steps. Ask me to continue.");
    /// What the conversation says when the backend has no language model: what to set, for either backend.
    static inline const QString noLanguageModelNote = QStringLiteral(
        "Error: no language model is set up. Set \"llmUrl\" and \"llmModel\" in settings.ini and the key in "
        "FOLIVO_LLM_KEY, then start Folivo again; a standalone backend is started with --llm-url.");
    /// The backend name of the agent's system prompt.
    static inline const QString promptName = QStringLiteral("folivo_agent");
    /// How long a fetched system prompt is used (tests move the clock).
    static constexpr std::chrono::seconds promptCacheDuration{300};
    /// Checkpoints kept per document.
    static constexpr int maxCheckpointsPerDocument = 20;
    /// The longest tool result of an earlier message sent again, in user-perceived characters.
    static constexpr qsizetype earlierToolResultLength = 2000;
    /// The undo steps of the shown document's changes.
    static inline const QString acceptChangeUndoName = QStringLiteral("Accept Change");
    static inline const QString acceptAllUndoName = QStringLiteral("Accept All Changes");
    static inline const QString restoreCheckpointUndoName = QStringLiteral("Restore Checkpoint");

    /// Gives the editor's live text of the document it shows; none for any other document.
    using DocumentContentSource = std::function<std::optional<QString>(const QUuid &documentId)>;
    /// Puts a checkpoint's text into the editor as one undo step.
    using CheckpointRestorer = std::function<void(const DocumentCheckpoint &checkpoint)>;
    /// Writes a point in time as a listing shows it.
    using DateFormatter = std::function<QString(const QDateTime &time)>;
    /// Asks the editor showing the document to make its text newText as one range-checked undo step on the live
    /// text; false when it does not show the document. The editor answers later through editorChangeApplied or
    /// editorChangeDropped with the same diff ids.
    using EditorChange = std::function<bool(const QUuid &documentId, const QString &newText, const QString &undoName,
                                            const QList<QUuid> &diffIds)>;

    /// An agent over the host, which must be alive at construction.
    explicit AgentService(AgentHost &host, QObject *parent = nullptr);
    ~AgentService() override;

    // Observable state.

    /// The conversation, oldest first; also the history sent to the model.
    const QList<AgentMessage> &messages() const { return m_messages; }
    /// True from the moment a message is taken until its run has ended.
    bool isThinking() const { return m_isThinking; }
    /// Proposed edits waiting for the user, in the order they were proposed.
    const QList<DocumentDiff> &pendingDiffs() const { return m_pendingDiffs; }
    /// The document shown in the editor.
    std::optional<QUuid> activeDocumentId() const { return m_activeDocumentId; }
    /// Sets the shown document without re-placing the inline edits (use setActiveDocument for that).
    void setActiveDocumentId(const std::optional<QUuid> &id);
    /// Never filled by this agent; emptied at the end of every message.
    const QString &streamingContent() const { return m_streamingContent; }
    /// Never set by this agent; false at the end of every message.
    bool isStreaming() const { return m_isStreaming; }
    /// The sidebar's status line.
    const AgentWorkingState &workingState() const { return m_workingState; }
    /// Snapshots taken before the messages, oldest first.
    const QList<DocumentCheckpoint> &checkpoints() const { return m_checkpoints; }

    /// Set by the editor screen whenever it shows a document.
    DocumentContentSource onGetDocumentContent;
    /// Set by the editor screen whenever it shows a document.
    CheckpointRestorer onRestoreCheckpoint;
    /// Set by the editor screen whenever it shows a document: the only road by which the agent changes the
    /// shown document.
    EditorChange onApplyToEditor;

    // The conversation.

    /// Checkpoints the focused document, appends the user's message and runs the conversation to its end. A
    /// message sent while a run is going is not taken.
    QCoro::Task<void> sendMessage(QString text, std::optional<QList<AgentAttachment>> attachments = std::nullopt);
    /// The system prompt: the backend's (kept for the cache duration), else the built-in one.
    QCoro::Task<QString> loadSystemPrompt();
    /// Idle, not thinking, not streaming, no streamed text.
    void resetWorkingState();
    /// Empties the conversation, the pending edits and the checkpoints and clears the inline edits; a running
    /// message ends at its next wait and adds nothing more.
    void clearConversation();

    // Tools.

    /// The result text of one tool call; never throws.
    QCoro::Task<QString> executeTool(QString name, QJsonObject arguments);
    /// The text of a subagent run for the model.
    static QString formatSubagentResult(const SubagentResult &result, SubagentType type, const QString &task);
    /// One hit of the document search as a listing entry.
    static QString formatDocumentListing(const DocumentSearchService::SearchResult &hit,
                                         const DateFormatter &formatDate);

    // Executors of the context, document-search and web-search tools (AgentContextTools.cpp).

    QCoro::Task<QString> listContextDirectory(QString path, AgentHost &host);
    QCoro::Task<QString> readContextNode(QString path, AgentHost &host);
    QCoro::Task<QString> searchContext(QString query, QString scope, AgentHost &host);
    QCoro::Task<QString> findRelatedContext(QString path, AgentHost &host);
    QString searchDocuments(const QJsonObject &arguments, AgentHost &host);
    QCoro::Task<QString> webSearch(QJsonObject arguments, AgentHost &host);

    // Pending edits and checkpoints.

    /// Queues a proposed edit and shows it inline when its document is the shown one.
    void proposeDiff(const DocumentDiff &diff);
    /// Snapshots a document before a message; keeps at most maxCheckpointsPerDocument per document.
    void createCheckpoint(const QUuid &documentId, const QString &content, const QString &title,
                          const QString &prompt);
    /// The document's checkpoints, oldest first.
    QList<DocumentCheckpoint> checkpointsForDocument(const QUuid &documentId) const;
    /// Drops the document's pending edits and hands the checkpoint to the editor (onRestoreCheckpoint).
    void restoreCheckpoint(const DocumentCheckpoint &checkpoint);
    /// The document the editor shows; always places its pending edits again.
    void setActiveDocument(const std::optional<QUuid> &id);
    /// Places the shown document's pending edits in the inline diff manager, or clears it.
    void syncPendingDiffsToEditor();
    /// Installs the inline diff manager's accept and reject callbacks.
    void connectInlineDiffManager();
    /// An edit the editor accepted in place; newText is the shown document's whole text after it.
    void applyAcceptedDiff(const DocumentDiff &diff, const QString &newText);
    /// An edit the editor rejected.
    void removeRejectedDiff(const DocumentDiff &diff);
    /// Applies a pending edit from its card: in the editor when its document is shown, else to the stored text.
    /// An edit no longer pending, or whose text is gone or no longer unique, changes nothing; the conversation
    /// says why.
    void acceptDiff(const DocumentDiff &diff);
    /// Why acceptDiff would refuse the edit now; empty when it can be made.
    QString refusalReason(const DocumentDiff &diff) const;
    /// Drops a pending edit from its card and places the rest again.
    void rejectPendingDiff(const QUuid &id);
    /// The editor made the change asked for these edits: they leave the pending list, each with its note.
    void editorChangeApplied(const QList<QUuid> &diffIds);
    /// The editor could not make the change (its text was typed away): the edits stay pending, placed again, and
    /// the conversation says why.
    void editorChangeDropped(const QList<QUuid> &diffIds, const QString &reason);
    /// The editor accepted an inline edit in place (its review card): it leaves the pending list with its note.
    void handleDiffApplied(const DocumentDiff &diff);

    /// The host, when it is still alive.
    AgentHost *host() const;

Q_SIGNALS:
    void messagesChanged();
    void isThinkingChanged();
    void pendingDiffsChanged();
    void activeDocumentIdChanged();
    void streamingContentChanged();
    void isStreamingChanged();
    void workingStateChanged();
    void checkpointsChanged();
    /// An Apply of the pending edit was refused; it stays pending.
    void diffRefused(const QUuid &diffId, const QString &reason);

private:
    struct Run;

    QCoro::Task<void> runConversation(std::shared_ptr<Run> run);
    /// The history sent to the model: every message in order, tool calls each followed by their results (a call
    /// without a result, or a result without its call, is left out) and the results cut to
    /// earlierToolResultLength.
    QJsonArray historyMessages() const;
    /// Where the result of the call with the id made by the message at callAt stands; none when unanswered.
    std::optional<qsizetype> resultOf(qsizetype callAt, const QString &callId, const QSet<qsizetype> &sent) const;
    /// Whether a run must stop adding to the conversation: the agent or its run went away.
    static bool ended(const QPointer<AgentService> &self, const std::shared_ptr<Run> &run);
    void appendMessage(AgentMessage message);
    void appendNote(const QString &text);
    void setThinking(bool thinking);
    void setWorkingState(const AgentWorkingState &state);
    void setStreaming(bool streaming);
    void setStreamingContent(const QString &content);
    void setPendingDiffs(QList<DocumentDiff> diffs);
    void setCheckpoints(QList<DocumentCheckpoint> checkpoints);
    std::optional<DocumentDiff> pendingDiff(const QUuid &id) const;
    /// Removes every pending edit with the id; true when one was there.
    bool removePending(const QUuid &id);

    // Tools (AgentTools.cpp).
    QCoro::Task<QString> spawnSubagent(QJsonObject arguments, AgentHost &host);
    QCoro::Task<QString> requestMoreDepth(QJsonObject arguments, AgentHost &host);
    QString readDocument(const QJsonObject &arguments, AgentHost &host) const;
    QString createDocument(const QJsonObject &arguments, AgentHost &host);
    QString applyEdit(const QJsonObject &arguments, AgentHost &host);
    QString replaceEntireDocument(const QJsonObject &arguments, AgentHost &host);
    QString listFolders(AgentHost &host) const;
    QString moveDocumentToFolder(const QJsonObject &arguments, AgentHost &host);

    // Accepting (AgentEdits.cpp).
    /// The document's text as the user sees it: the editor's live text when it shows it, else the stored text;
    /// none when the stored text cannot be read.
    std::optional<QString> currentText(const Document &document, AgentHost &host) const;
    /// Why the edit cannot be accepted on the text, or the text with the edit made.
    struct Acceptance;
    static Acceptance accepted(const DocumentDiff &diff, const QString &text);
    /// Whether the pending edit can be accepted now: its document and the text with the edit made, or why not.
    Acceptance acceptance(const DocumentDiff &diff) const;
    void refuse(const DocumentDiff &diff, const QString &reason);
    AgentHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    QList<AgentMessage> m_messages;
    bool m_isThinking = false;
    QList<DocumentDiff> m_pendingDiffs;
    std::optional<QUuid> m_activeDocumentId;
    QString m_streamingContent;
    bool m_isStreaming = false;
    AgentWorkingState m_workingState;
    QList<DocumentCheckpoint> m_checkpoints;
    std::optional<QString> m_cachedSystemPrompt;
    std::optional<qint64> m_cachedPromptVersion;
    std::optional<QDateTime> m_lastPromptFetch;
    /// The running message, shared with its coroutine; clearing marks it cancelled.
    std::shared_ptr<Run> m_run;
};
