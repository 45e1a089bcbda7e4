#pragma once

#include "app/llm/CompletionService.h"
#include "app/state/SyncManager.h"
#include "app/suggestions/services/SuggestionService.h"

#include <chrono>
#include <functional>
#include <memory>

class AudioCapture;
class UserDefaults;

/// What the application leaves at its defaults and tests may change.
struct AppStateOptions
{
    /// Where the pending deletions are kept; none: the application's defaults.
    UserDefaults *defaults = nullptr;
    /// How long a document goes without a save before its body is uploaded.
    std::chrono::milliseconds uploadDebounce = SyncManager::defaultUploadDebounce;
    /// How long the one-time document load waits for the backend's list.
    std::chrono::milliseconds documentLoadTimeout{10'000};
    /// The wait before a failed live subscription is started again; each further failure doubles it.
    std::chrono::milliseconds subscriptionFirstRetryDelay{1000};
    /// The longest wait before a failed live subscription is started again.
    std::chrono::milliseconds subscriptionLongestRetryDelay{300'000};
    /// How long a text change waits before the completion service asks for ghost text.
    std::chrono::milliseconds completionDebounce = CompletionService::defaultDebounceDelay;
    /// How long a sign-out waits for the uploads that are due before it ends the session.
    std::chrono::milliseconds signOutUploadWait{2000};
    /// How long a merge works on the UI thread at a stretch before it lets the event loop run again.
    std::chrono::microseconds mergeStretch{10'000};
    /// How long a merge leaves the UI thread to the event loop between its stretches (tests widen it to act there).
    std::chrono::milliseconds mergePause{0};
    /// How many bodies a merge writes in one batch: while the UI thread renames one batch, a worker writes the next.
    qsizetype mergeBodiesPerBatch = 1000;
    /// How long a failed save of the store waits before it is tried again.
    std::chrono::milliseconds storeRetryDelay{2000};
    /// The typing pause, cooldown and memory wait of the writing suggestions.
    SuggestionServiceTiming suggestionTiming{};
    /// Makes the microphone capture of the recording service; none: the system's default input.
    std::function<std::unique_ptr<AudioCapture>()> audioCapture{};
};
