// The controller's answer to a natural-language request, from the typed text to the panel's chat state, and
// the tool runs the intent engine chooses.

#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"
#include "KorvexCommand/QueryPhrases.h"
#include "KorvexCommand/ToolResultText.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QPointer>

namespace {
// Turns a typed request into a reply in the panel's chat state. A non-blank request first gathers
// an optional screen image and related documents, then the intent engine picks one outcome: run a
// tool and show a card, run a tool and have the model write up its output, hold a streamed
// conversation, or post a short text. Replies and progress updates carry the request's id. The
// controller can be destroyed while a coroutine is suspended, so members are touched after a wait
// only once a QPointer, or a non-empty result from runTool, shows it is still there.
const QString logPrefix = QStringLiteral("[KorvexCommand] ");

void log(const QString &text)
{
    Log::line(logPrefix + text);
}

// The count is in graphemes while left() takes UTF-16 units, so it is first converted to an
// offset. Passing it straight to left() could cut an emoji in half.
QString firstCharacters(const QString &text, qsizetype count)
{
    return text.left(Graphemes::advance(text, 0, count));
}

// Values stay strings inside their QVariant, so a parameter "5" reaches the tool as text and not
// as a number.
QVariantMap variantMap(const QMap<QString, QString> &values)
{
    QVariantMap map;
    for (auto it = values.begin(); it != values.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Only ids are written; parameters, questions and explanations are left out because they may
// repeat the user's words. The visitor has no catch-all, so a new intent alternative does not
// compile until it is given a line here.
QString describe(const IntentResult &intent)
{
    struct Describe
    {
        QString operator()(const Intent::ExecuteCommand &value) const
        {
            return QStringLiteral("executeCommand(") + value.commandId + u')';
        }
        QString operator()(const Intent::ExecuteAndContinue &value) const
        {
            return QStringLiteral("executeAndContinue(") + value.commandId + QStringLiteral(", ") + value.toolCallId
                   + u')';
        }
        QString operator()(const Intent::ClarificationNeeded &) const { return QStringLiteral("clarificationNeeded"); }
        QString operator()(const Intent::NoMatch &) const { return QStringLiteral("noMatch"); }
        QString operator()(const Intent::Conversational &) const { return QStringLiteral("conversational"); }
        QString operator()(const Intent::FallbackToSearch &) const { return QStringLiteral("fallbackToSearch"); }
    };
    return std::visit(Describe{}, intent);
}

/// The context's selected text followed by the found documents, two line feeds, "---", two line feeds apart.
std::optional<QString> joinedSelection(const std::optional<QString> &selected, const QString &documents)
{
    // With "A" selected and "B" found, the result is A, the separator, then B; with no selection
    // it is just B, without a separator.
    QStringList parts;
    if (selected)
        parts.append(*selected);
    parts.append(documents);
    const QString joined = parts.join(QStringLiteral("\n\n---\n\n"));
    // Empty only when there is no selection and the documents text is empty too.
    return joined.isEmpty() ? std::nullopt : std::optional(joined);
}
} // namespace

bool KorvexCommand::debugLogging() const
{
    return m_parts.defaults.boolValue(QStringLiteral("debugLogging"));
}

// A negative shownCharacters shows the whole text. Without debug logging only the prefix and the
// grapheme count are written, and the suffix is dropped.
void KorvexCommand::logUserText(const QString &prefix, const QString &text, qsizetype shownCharacters,
                                const QString &suffix) const
{
    // The user's words stay out of the log unless the user asked for debug logging.
    if (debugLogging()) {
        const QString shown = shownCharacters < 0 ? text : firstCharacters(text, shownCharacters);
        log(prefix + shown + suffix);
    } else {
        log(prefix + QStringLiteral("(%1 characters)").arg(Graphemes::count(text)));
    }
}

// The query is taken by value because the coroutine outlives the caller's argument. The early
// exits come before the loading state is set, so they have nothing to clear.
QCoro::Task<void> KorvexCommand::processNaturalLanguageQuery(QString query, quint64 requestId)
{
    logUserText(QStringLiteral("Processing query: "), query, -1, QString());
    if (query.trimmed().isEmpty()) {
        log(QStringLiteral("Empty query, returning"));
        co_return;
    }
    if (!m_parts.intentService->isLLMAvailable()) {
        log(QStringLiteral("LLM not available"));
        deliverError(requestId, QStringLiteral("AI is not available. Please check your configuration."));
        co_return;
    }
    log(QStringLiteral("LLM available, proceeding"));
    // From here on, each path that posts a reply or an error must switch loading off again; the
    // helpers below do so just before they post.
    setPanelLoading(requestId, true);

    // Reads as null once the controller is destroyed, whereas a plain this would dangle after a
    // co_await.
    const QPointer<KorvexCommand> self(this);
    const bool screenQuestion = QueryPhrases::asksAboutScreen(query);
    std::optional<QString> image;
    if (QueryPhrases::needsScreenContext(query)) {
        image = co_await captureScreenForQuery();
        if (!self)
            co_return;
    } else {
        log(QStringLiteral("Skipping screen capture (not needed for this query)"));
    }

    std::optional<QString> documents;
    if (QueryPhrases::needsDocumentContext(query)) {
        log(QStringLiteral("Searching Folivo documents for context..."));
        documents = co_await searchDocumentsForContext(query);
        if (!self)
            co_return;
        if (documents)
            logUserText(QStringLiteral("Found document context: "), *documents, 200, QStringLiteral("..."));
    }

    // The image serves here only as proof that capturing works: passing true makes
    // answerConversationally take and describe its own capture. If any of the three conditions
    // fails, the request goes through the intent engine instead.
    if (screenQuestion && m_parts.intentService->supportsVision() && image) {
        co_await answerConversationally(requestId, query, m_currentContext, true);
        co_return;
    }

    // A copy, so the documents joined below belong to this request alone and do not leak into
    // m_currentContext and later requests.
    KorvexCommandContext requestContext = m_currentContext;
    if (documents)
        requestContext.selectedText = joinedSelection(requestContext.selectedText, *documents);
    const QList<KorvexCommandDefinition> tools = m_registry.allCommands();
    log(QStringLiteral("Calling intent engine (two-tier) with %1 commands, hasImage: %2")
            .arg(tools.size())
            .arg(image ? QStringLiteral("true") : QStringLiteral("false")));
    const IntentResult intent = co_await m_parts.intentService->resolveIntent(query, requestContext, image, tools);
    if (!self)
        co_return;
    log(QStringLiteral("Intent result: ") + describe(intent));
    co_await actOnIntent(requestId, query, intent, requestContext);
}

// A failed capture becomes an empty result, so the request goes on without an image. No member is
// touched after the wait, hence no check of the controller.
QCoro::Task<std::optional<QString>> KorvexCommand::captureScreenForQuery()
{
    log(QStringLiteral("Screen context needed, attempting capture..."));
    try {
        const std::optional<QString> image = co_await m_parts.vision->captureForVision();
        log(QStringLiteral("Screen captured for context, base64 length: %1").arg(image ? image->size() : 0));
        co_return image;
    } catch (...) {
        log(QStringLiteral("Screen capture failed (continuing without): ")
            + errorDescription(std::current_exception()));
    }
    co_return std::nullopt;
}

// The pointers taken from the intent stay valid across the waits because the intent is this
// coroutine's own copy.
QCoro::Task<void> KorvexCommand::actOnIntent(quint64 requestId, QString query, IntentResult intent,
                                             KorvexCommandContext requestContext)
{
    if (const auto *command = std::get_if<Intent::ExecuteCommand>(&intent)) {
        co_await executeCommand(requestId, command->commandId, command->parameters);
    } else if (const auto *read = std::get_if<Intent::ExecuteAndContinue>(&intent)) {
        co_await executeAndContinue(requestId, query, read->commandId, read->parameters, read->toolCallId,
                                    requestContext);
    } else if (const auto *question = std::get_if<Intent::ClarificationNeeded>(&intent)) {
        setPanelLoading(requestId, false);
        postResponse(requestId, question->question, std::nullopt);
    } else if (const auto *noMatch = std::get_if<Intent::NoMatch>(&intent)) {
        setPanelLoading(requestId, false);
        postResponse(requestId, noMatch->explanation, std::nullopt);
    } else if (std::holds_alternative<Intent::Conversational>(intent)) {
        // The screen is captured only when the request's own words asked for it.
        const bool captureScreen = QueryPhrases::needsScreenContext(query);
        co_await answerConversationally(requestId, query, requestContext, captureScreen);
    } else {
        // Reached by FallbackToSearch. Unlike in describe, a new alternative would compile and
        // silently end up here.
        setPanelLoading(requestId, false);
        postResponse(requestId, QStringLiteral("I'm not sure how to help with that. Could you rephrase your question?"),
                     std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> KorvexCommand::searchDocumentsForContext(QString query)
{
    const QList<KorvexSearchResult> results = co_await m_registry.search(query, 3);
    // Returning nothing, and not a lone heading, keeps the caller from adding an empty document
    // section to the context.
    if (results.isEmpty())
        co_return std::nullopt;
    QStringList lines{QStringLiteral("Relevant documents from Folivo:")};
    // Caps the list at three even if the search returns more. A title "Plan" with subtitle
    // "Budget" becomes "- Plan: Budget".
    for (const KorvexSearchResult &result : results.mid(0, 3))
        lines.append(QStringLiteral("- ") + result.title + QStringLiteral(": ") + result.subtitle.value_or(QString()));
    co_return lines.join(u'\n');
}

QCoro::Task<void> KorvexCommand::answerConversationally(quint64 requestId, QString query, KorvexCommandContext context,
                                                        bool captureScreen)
{
    const QPointer<KorvexCommand> self(this);
    // Stays empty when no capture is wanted, and is passed on that way.
    QString description;
    if (captureScreen)
        description = co_await m_parts.vision->captureAndDescribe();
    if (!self)
        co_return;
    // Holds the QPointer and the id by value, so a chunk arriving after the controller is gone is
    // ignored.
    const KorvexLLMService::ChunkHandler onChunk = [self, requestId](const QString &text) {
        if (self)
            self->setPanelStreamingText(requestId, text);
    };
    try {
        const QString answer = co_await m_parts.intentService->streamConversation(query, context, description, onChunk);
        if (!self)
            co_return;
        setPanelLoading(requestId, false);
        // The final reply is the returned answer; the chunks only feed the streaming text.
        postResponse(requestId, answer, std::nullopt);
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        if (!self)
            co_return;
        setPanelLoading(requestId, false);
        deliverError(requestId, message);
    }
}

QString KorvexCommand::commandName(const QString &commandId) const
{
    for (const KorvexCommandDefinition &command : m_registry.allCommands()) {
        if (command.id == commandId)
            return command.name;
    }
    // An unknown id stands in for its own name, so the card still has a title.
    return commandId;
}

// A result with success set to false is returned like any other; only a thrown failure is reported
// here. What an unsuccessful result means is left to the caller.
QCoro::Task<std::optional<KorvexCommandResult>> KorvexCommand::runTool(quint64 requestId, QString commandId,
                                                                       QVariantMap arguments)
{
    if (const std::optional<QString> status = ToolResultText::toolStatusText(commandId, arguments))
        setPanelToolStatus(requestId, *status);
    const QPointer<KorvexCommand> self(this);
    KorvexCommandResult result;
    try {
        result = co_await m_registry.execute(commandId, arguments);
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        if (self) {
            setPanelLoading(requestId, false);
            deliverError(requestId, message);
        }
        // By now loading is cleared and the error delivered, so a caller that gets nothing must
        // return without replying.
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<void> KorvexCommand::executeCommand(quint64 requestId, QString commandId, QMap<QString, QString> parameters)
{
    const QString name = commandName(commandId);
    QVariantMap arguments = CommandExecutor::contextParameters(m_currentContext);
    // Inserted second so the engine's parameters win: if the context gives a key the value A and
    // the engine gives it B, the tool receives B.
    arguments.insert(variantMap(parameters));
    const std::optional<KorvexCommandResult> result = co_await runTool(requestId, commandId, arguments);
    if (!result)
        co_return;
    setPanelLoading(requestId, false);
    // A failed action is an error, never a confirmation card.
    if (!result->success) {
        // The tool ran but reported failure, which runTool does not deliver, so it is done here.
        deliverError(requestId, result->message.value_or(QStringLiteral("Unknown error")));
        co_return;
    }
    const ActionConfirmation card{name, result->message,
                                  ActionConfirmation::typeFromRawName(ToolResultText::actionConfirmation(commandId))};
    postResponse(requestId, result->message.value_or(QString()), card);
}

// Unlike executeCommand, the tool gets only the engine's parameters, and the context goes to the
// model along with the tool's output.
QCoro::Task<void> KorvexCommand::executeAndContinue(quint64 requestId, QString query, QString commandId,
                                                    QMap<QString, QString> parameters, QString toolCallId,
                                                    KorvexCommandContext requestContext)
{
    const QPointer<KorvexCommand> self(this);
    const std::optional<KorvexCommandResult> result = co_await runTool(requestId, commandId, variantMap(parameters));
    if (!result)
        co_return;
    setPanelToolStatus(requestId, QStringLiteral("Analyzing results..."));
    const QString toolText = ToolResultText::formatToolResult(commandId, *result);
    logUserText(QStringLiteral("Tool result for synthesis:\n"), toolText, 500, QStringLiteral("..."));
    // The call id ties this output to the tool call the model asked for.
    const QList<ToolExecutionResult> toolResults{ToolExecutionResult{commandId, toolCallId, toolText}};
    try {
        const QString answer = co_await m_parts.intentService->continueWithToolResults(
            query, requestContext, toolResults, m_registry.allCommands());
        if (!self)
            co_return;
        setPanelLoading(requestId, false);
        postResponse(requestId, answer, std::nullopt);
    } catch (...) {
        const QString message = errorDescription(std::current_exception());
        if (!self)
            co_return;
        log(QStringLiteral("Synthesis failed: ") + message);
        setPanelLoading(requestId, false);
        // The tool has already run, so a failed write-up falls back to the tool's own message
        // instead of showing an error.
        postResponse(requestId, result->message.value_or(QStringLiteral("Request completed.")), std::nullopt);
    }
}
