/*
 * Turns text changes into delayed completion requests and publishes a usable answer as the current
 * suggestion. A change that passes the length and boundary tests is parked in m_waiting until the
 * debounce timer fires, then runs as a coroutine holding the generation number of that moment.
 * Changes and clears raise the number, and the coroutine compares it after each await, so a stale
 * answer is dropped although its call runs on.
 */
#include "app/llm/CompletionService.h"

#include "app/llm/GroqService.h"
#include "app/llm/TextCuts.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QPointer>

namespace {
bool endsWithWhiteSpace(const QString &text)
{
    return !text.isEmpty() && text.back().isSpace();
}

bool startsWithWhiteSpace(const QString &text)
{
    return !text.isEmpty() && text.front().isSpace();
}
} // namespace

CompletionService::CompletionService(GroqService &groq, std::chrono::milliseconds debounceDelay, QObject *parent)
    : QObject(parent)
    , m_groq(groq)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceDelay);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // Taking the request out of m_waiting hands it over exactly once. The returned task is not
        // awaited here, so fetchCompletion has to deal with its own failures.
        if (std::optional<Request> request = std::exchange(m_waiting, std::nullopt))
            fetchCompletion(std::move(*request), m_generation);
    });
}

void CompletionService::setUserContextSource(UserContextSource source)
{
    m_userContextSource = std::move(source);
}

void CompletionService::textDidChange(const QString &textBefore, const std::optional<QString> &textAfter,
                                      const std::optional<QString> &documentContext)
{
    // Runs before the tests below, so even a change that ends in mid-word makes a running request
    // stale.
    cancelPending();
    if (!TextCuts::hasAtLeast(textBefore, minContextLength)) {
        setCurrentSuggestion(std::nullopt);
        return;
    }
    if (!isAtTriggerBoundary(textBefore))
        return;
    m_waiting = Request{textBefore, textAfter, documentContext};
    m_debounce.start();
}

void CompletionService::clearSuggestion()
{
    cancelPending();
    setCurrentSuggestion(std::nullopt);
}

void CompletionService::cancelPending()
{
    ++m_generation;
    m_debounce.stop();
    m_waiting.reset();
}

bool CompletionService::isAtTriggerBoundary(const QString &text)
{
    const QString tail = TextCuts::last(text, boundaryWindow);
    return tail.endsWith(u' ') || tail.endsWith(u'.') || tail.endsWith(u'?') || tail.endsWith(u'!');
}

std::optional<QString> CompletionService::combinedUserContext(const QString &personal,
                                                              const std::optional<QString> &documentContext)
{
    if (documentContext && !documentContext->isEmpty()) {
        const QString document = QStringLiteral("Document Context: ") + *documentContext;
        // With "Likes tea" and "Draft" the result is "Likes tea", a blank line, then "Document
        // Context: Draft".
        return personal.isEmpty() ? document : personal + QStringLiteral("\n\n") + document;
    }
    if (personal.isEmpty())
        return std::nullopt;
    return personal;
}

std::optional<QString> CompletionService::offerFor(const QString &textBefore, const QString &completion)
{
    if (!TextCuts::hasAtLeast(completion, 2))
        return std::nullopt;
    // "Hello." and "World" give " World"; after "Hello " the completion stays "World".
    if (!textBefore.isEmpty() && !endsWithWhiteSpace(textBefore) && !startsWithWhiteSpace(completion))
        return u' ' + completion;
    return completion;
}

QCoro::Task<void> CompletionService::fetchCompletion(Request request, quint64 generation)
{
    // The service can be destroyed while the coroutine is suspended. self is null then, and it
    // must be tested before m_generation, which is a member of the service.
    const QPointer<CompletionService> self(this);
    try {
        QString personal;
        if (m_userContextSource)
            personal = co_await m_userContextSource();
        // Spares the gateway call when the text changed while the personal context was being
        // fetched.
        if (!self || generation != m_generation)
            co_return;
        const QString completion = co_await m_groq.generateCompletion(
            TextCuts::last(request.textBefore, maxTextBeforeLength), request.textAfter,
            combinedUserContext(personal, request.documentContext));
        // An answer for a text that has changed since, or that a clear withdrew, is
        // not offered.
        if (!self || generation != m_generation)
            co_return;
        if (const std::optional<QString> offer = offerFor(request.textBefore, completion))
            setCurrentSuggestion(offer);
    } catch (...) {
        // Failures end here and leave the offer as it was.
        Log::line(QStringLiteral("CompletionService: Request failed - ") + errorDescription(std::current_exception()));
    }
}

void CompletionService::setCurrentSuggestion(const std::optional<QString> &suggestion)
{
    // Clearing an offer that is already empty therefore emits no signal.
    if (m_currentSuggestion == suggestion)
        return;
    m_currentSuggestion = suggestion;
    Q_EMIT currentSuggestionChanged();
}
