#include "app/window/SignInQueue.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
/// How often a waiting sign-in looks whether the running one has ended.
constexpr auto poll = 5ms;
} // namespace

QCoro::Task<void> SignInQueue::run(SignInUser user)
{
    if (m_running == user.id) {
        while (m_running == user.id)
            co_await QCoro::sleepFor(poll);
        co_return;
    }
    while (m_running)
        co_await QCoro::sleepFor(poll);
    m_running = user.id;
    try {
        co_await m_signIn(user);
    } catch (...) {
        m_running.reset();
        throw;
    }
    m_running.reset();
}
