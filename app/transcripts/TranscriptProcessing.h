#pragma once

#include "Models/Document.h"
#include "Models/TranscriptData.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <optional>

class AutonomousAgentService;

class GroqService;
class TranscriptBodyAppender;

/// One processing of a document's transcript, as the options sheet runs it: "Summarize" and "Turn into Notes"
/// ask the language model for one text and append it as one block; "Sort it Out" hands the transcript to the
/// writing agent; then the stored transcript is marked processed with the options read when the run started.
/// A failed model request or append leaves the body and the transcript as they were; once the block is in,
/// a failed marking is reported and the next run of that same transcript only retries the marking, so a block is
/// never appended twice. Every other run starts clean: a transcript recorded over the first is processed itself,
/// and one recorded while a run was under way is not marked by that run.
/// Outlives the sheet that started it. Main thread only.
class TranscriptProcessing : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    /// The services are held weakly; an absent agent disables "Sort it Out".
    TranscriptProcessing(Document &document, GroqService *groq, AutonomousAgentService *agent,
                         TranscriptBodyAppender &appender, QObject *parent = nullptr);

    bool isProcessing() const { return m_isProcessing; }
    /// Why the last run did not finish; empty after a success.
    const QString &errorText() const { return m_errorText; }
    /// False while there is no writing agent ("Sort it Out" needs it).
    bool canSortItOut() const { return !m_agent.isNull(); }
    /// True once this processing's work is done and only the marking is left.
    bool isWorkDone() const { return m_unmarked.has_value(); }

    /// Processes the transcript with the options; true when it was marked processed, or replaced meanwhile by a new
    /// recording left unprocessed (the sheet then closes).
    /// Never throws: failures end up in errorText; no option at all is refused. Ignored (false) while a run goes on.
    QCoro::Task<bool> run(TranscriptData transcript, QSet<TranscriptProcessingOption> options);

Q_SIGNALS:
    void isProcessingChanged();
    void errorTextChanged();

private:
    /// A transcript whose work is done and that is not marked yet, with the options its run read at the start.
    struct UnmarkedRun
    {
        QUuid transcript;
        QSet<TranscriptProcessingOption> options;
    };

    QCoro::Task<void> process(TranscriptData transcript, QSet<TranscriptProcessingOption> options);
    /// Runs the writing agent on the transcript; the description of the failure that ended the run, if any.
    QCoro::Task<QString> agentFailure(TranscriptData transcript, QSet<TranscriptProcessingOption> options);
    bool markProcessed();
    void setProcessing(bool processing);
    void setErrorText(const QString &text);

    QPointer<Document> m_document;
    QPointer<GroqService> m_groq;
    QPointer<AutonomousAgentService> m_agent;
    TranscriptBodyAppender &m_appender;
    bool m_isProcessing = false;
    QString m_errorText;
    std::optional<UnmarkedRun> m_unmarked;
};
