#pragma once

#include <atomic>
#include <memory>

/// Cooperative cancellation: a task checks its token between steps and stops when it is cancelled.
class CancellationToken
{
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}

    bool isCancelled() const { return m_flag->load(); }
    /// Throws CancelledError when the token was cancelled.
    void throwIfCancelled() const;
    void cancel() const { m_flag->store(true); }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

/// "A newer request cancels the running task of the same kind": each call of begin() cancels the token
/// handed out before and returns a fresh one.
class LatestRequest
{
public:
    CancellationToken begin();
    /// Cancels the running request, if any, without starting a new one.
    void cancel();

private:
    CancellationToken m_current;
};
