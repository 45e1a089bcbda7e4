#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class GroqService;

/// Proposes a continuation of the text being typed, shown by the editor as
/// ghost text. After a text change that leaves at least minContextLength
/// characters before the cursor and ends at a space, ".", "?" or "!", it waits
/// debounceDelay without a further change and then asks the gateway to continue
/// the last 2000 characters before the cursor; a usable answer becomes
/// currentSuggestion.
///
/// Only the newest request counts: each text change and each clear cancels the
/// waiting request, and an answer to a request that a newer change or a clear
/// has overtaken is dropped, so a suggestion never arrives for a text that is
/// no longer there. Main thread only.
class CompletionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> currentSuggestion READ currentSuggestion NOTIFY currentSuggestionChanged)

public:
    /// How long a text change must stand before a request goes out.
    static constexpr std::chrono::milliseconds defaultDebounceDelay{500};
    /// The shortest text before the cursor, in characters, for which a completion
    /// is sought.
    static constexpr qsizetype minContextLength = 20;
    /// The most characters before the cursor that a request carries.
    static constexpr qsizetype maxTextBeforeLength = 2000;
    /// How many of the last characters the boundary test looks at.
    static constexpr qsizetype boundaryWindow = 10;

    /// The user's personal context as one text block; empty when nothing is known
    /// about the user.
    using UserContextSource = std::function<QCoro::Task<QString>()>;

    /// The gateway must outlive the service.
    explicit CompletionService(GroqService &groq, std::chrono::milliseconds debounceDelay = defaultDebounceDelay,
                               QObject *parent = nullptr);

    /// The ghost text on offer; none when nothing is offered.
    std::optional<QString> currentSuggestion() const { return m_currentSuggestion; }

    /// Where the personal context comes from; none: requests carry no personal
    /// context.
    void setUserContextSource(UserContextSource source);

    /// The document text changed: textAfter is none when the cursor stands at the
    /// end, documentContext is the open document's own context note. Cancels the
    /// waiting request; clears the offer when fewer than minContextLength
    /// characters stand before the cursor; starts a new request only at a trigger
    /// boundary and otherwise leaves the offer in place.
    void textDidChange(const QString &textBefore, const std::optional<QString> &textAfter,
                       const std::optional<QString> &documentContext);
    /// Withdraws the offer and every request not yet answered.
    void clearSuggestion();

    /// Whether the last characters of the text end with a space, ".", "?" or "!".
    static bool isAtTriggerBoundary(const QString &text);
    /// The user context a request carries: the personal context and the document
    /// context, either may be empty; none when both are.
    static std::optional<QString> combinedUserContext(const QString &personal,
                                                      const std::optional<QString> &documentContext);
    /// The offer made of a completion: none when it is shorter than 2 characters;
    /// one space put in front when neither the text before nor the completion has
    /// white space where they meet.
    static std::optional<QString> offerFor(const QString &textBefore, const QString &completion);

Q_SIGNALS:
    void currentSuggestionChanged();

private:
    struct Request
    {
        QString textBefore;
        std::optional<QString> textAfter;
        std::optional<QString> documentContext;
    };

    void setCurrentSuggestion(const std::optional<QString> &suggestion);
    /// Makes every request started so far stale.
    void cancelPending();
    QCoro::Task<void> fetchCompletion(Request request, quint64 generation);

    GroqService &m_groq;
    UserContextSource m_userContextSource;
    QTimer m_debounce;
    std::optional<Request> m_waiting;
    /// Raised by every change and clear; a request acts only while its generation
    /// is the current one.
    quint64 m_generation = 0;
    std::optional<QString> m_currentSuggestion;
};
