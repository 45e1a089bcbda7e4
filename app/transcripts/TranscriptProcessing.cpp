/*
 * Runs a recorded transcript through the language model or the writing agent and then marks it as
 * processed in storage. The work and the marking are separate steps: when only the marking fails,
 * m_unmarked remembers the finished run, and the next call for the same transcript repeats just
 * the marking. Failures inside the work are thrown as exceptions and become the error text in run,
 * whose result tells whether everything succeeded. Since the coroutines suspend for long, the
 * objects they use are checked again after waiting.
 */
#include "app/transcripts/TranscriptProcessing.h"

#include "Models/Document.h"
#include "app/agent/AutonomousAgentService.h"
#include "app/llm/GroqService.h"
#include "app/transcripts/TranscriptBodyAppender.h"
#include "app/transcripts/TranscriptProcessingError.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"

TranscriptProcessing::TranscriptProcessing(Document &document, GroqService *groq, AutonomousAgentService *agent,
                                           TranscriptBodyAppender &appender, QObject *parent)
    : QObject(parent), m_document(&document), m_groq(groq), m_agent(agent), m_appender(appender)
{
}

QCoro::Task<bool> TranscriptProcessing::run(TranscriptData transcript, QSet<TranscriptProcessingOption> options)
{
    // A second call during a run is turned away at once and leaves the error text and state of the
    // running one alone.
    if (m_isProcessing)
        co_return false;
    const QPointer<TranscriptProcessing> self(this);
    setProcessing(true);
    setErrorText(QString());
    // Only the transcript whose block is already in skips its work; one recorded over it is processed itself.
    if (m_unmarked && m_unmarked->transcript != transcript.id)
        m_unmarked.reset();
    if (!m_unmarked) {
        // Copied first, because the transcript is moved into process and its id is needed
        // afterwards.
        const QUuid id = transcript.id;
        try {
            co_await process(std::move(transcript), options);
            // Set only once process has returned without throwing, so its presence means that the
            // work is done and must not be repeated, which would add the block a second time.
            if (self)
                m_unmarked = UnmarkedRun{id, options};
        } catch (const std::exception &) {
            if (self) {
                setErrorText(errorDescription(std::current_exception()));
                setProcessing(false);
            }
            co_return false;
        }
    }
    if (!self)
        co_return false;
    // From here m_unmarked has a value, either from this call or from an earlier one whose marking
    // failed; markProcessed relies on that. In the second case the options of the earlier run are
    // stored, not those passed now.
    const bool marked = markProcessed();
    if (marked)
        m_unmarked.reset();
    // The error text is settled before this signal, so a listener that reacts to the end of
    // processing reads the final message.
    setProcessing(false);
    co_return marked;
}

QCoro::Task<void> TranscriptProcessing::process(TranscriptData transcript, QSet<TranscriptProcessingOption> options)
{
    if (!m_document)
        throw TranscriptProcessingError(QStringLiteral("The document is gone."));
    // Without an option the instruction would be empty: the model is not asked to rewrite with no instruction.
    if (options.isEmpty())
        throw TranscriptProcessingError(QStringLiteral("Choose at least one processing option."));
    // This option takes precedence: with it the whole set goes to the agent, and the direct model
    // request and the appender below are not used.
    if (options.contains(TranscriptProcessingOption::sortItOut)) {
        if (!m_agent)
            throw TranscriptProcessingError(QStringLiteral("Sort it Out needs the writing agent."));
        if (m_agent->isWorking())
            throw TranscriptProcessingError(QStringLiteral("The writing agent is busy with another run."));
        // The agent tells of a failed model request only through its progress, which it clears when the run ends:
        // without this the transcript would be marked processed after a run that failed.
        const QString failed = co_await agentFailure(std::move(transcript), options);
        if (!failed.isEmpty())
            throw TranscriptProcessingError(failed);
        co_return;
    }
    if (!m_groq)
        throw TranscriptProcessingError(QStringLiteral("The language model is not available."));
    const std::optional<QString> context = m_document->context();
    // An empty context is passed on as none, the same as a document without one.
    const std::optional<QString> documentContext =
        context && !context->isEmpty() ? context : std::optional<QString>();
    const QString text =
        co_await m_groq->inlineEdit(transcript.text, processingInstruction(options), documentContext);
    // The document may have been deleted while the model was answering, so the check at the top no
    // longer holds.
    if (!m_document)
        throw TranscriptProcessingError(QStringLiteral("The document is gone."));
    // If appending throws, run reports the reason and m_unmarked stays unset, so the next try does
    // the work again.
    m_appender.append(*m_document, text);
}

// Returns true when nothing is left to do for this run, which includes the case of a newer
// transcript in storage; false keeps m_unmarked for another try. A deleted document gives false
// without an error text.
bool TranscriptProcessing::markProcessed()
{
    if (!m_document)
        return false;
    try {
        TranscriptStorage &storage = TranscriptStorage::shared();
        // A transcript recorded over this run's one meanwhile was never processed: it is left for a run of its own.
        const std::optional<TranscriptData> stored = storage.load(m_document->id());
        if (stored && stored->id != m_unmarked->transcript)
            return true;
        storage.markProcessed(m_document->id(), m_unmarked->options);
        return true;
    } catch (const std::exception &) {
        setErrorText(QStringLiteral("The transcript was processed but could not be marked as processed: ")
                     + errorDescription(std::current_exception()));
        return false;
    }
}

void TranscriptProcessing::setProcessing(bool processing)
{
    if (processing == m_isProcessing)
        return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged();
}

void TranscriptProcessing::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

QCoro::Task<QString> TranscriptProcessing::agentFailure(TranscriptData transcript,
                                                        QSet<TranscriptProcessingOption> options)
{
    const QString prefix = QStringLiteral("Error: ");
    const QPointer<AutonomousAgentService> agent = m_agent;
    // Serves as the context of the connection: when the coroutine ends and this object is
    // destroyed, the lambda is disconnected and can no longer write to the local failure string.
    QObject watcher;
    QString failure;
    connect(agent, &AutonomousAgentService::progressChanged, &watcher, [agent, prefix, &failure] {
        // The prefix is cut off, so "Error: timeout" is kept as "timeout". A later progress text
        // without the prefix does not erase it, which is how the message outlives the clearing at
        // the end of the run.
        if (agent && agent->progress().startsWith(prefix))
            failure = agent->progress().mid(prefix.size());
    });
    co_await agent->processTranscript(m_document.data(), std::move(transcript), std::move(options));
    co_return failure;
}
