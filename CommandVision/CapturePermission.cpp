/*
 * Answers from the stored setting when there is one, and otherwise awaits the question and stores
 * a definite answer.
 */
#include "CommandVision/CapturePermission.h"

#include "platform/UserDefaults.h"

CapturePermission::CapturePermission(UserDefaults &defaults, Ask ask) : m_defaults(defaults), m_ask(std::move(ask))
{
}

bool CapturePermission::hasPermission() const
{
    return m_defaults.boolValue(settingKey);
}

QCoro::Task<bool> CapturePermission::requestPermission()
{
    if (m_defaults.contains(settingKey))
        co_return hasPermission();
    const std::optional<bool> answer = co_await m_ask();
    // A dismissed question stores nothing, so the next request asks again.
    if (!answer)
        co_return false;
    m_defaults.setValue(settingKey, *answer);
    co_return *answer;
}
