#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class UserDefaults;

/// The user's leave to capture the screen where the desktop does not ask itself (X11): asked once, at the first
/// capture, and kept in the setting "screenCapturePermission" (true allowed, false refused). A kept answer is
/// not asked again; changing the setting asks anew or allows.
class CapturePermission
{
public:
    /// Asks the user: true allowed, false refused, none when the question was dismissed unanswered.
    using Ask = std::function<QCoro::Task<std::optional<bool>>()>;

    static inline const QString settingKey = QStringLiteral("screenCapturePermission");

    CapturePermission(UserDefaults &defaults, Ask ask);

    /// Whether capture is allowed now, without asking.
    bool hasPermission() const;
    /// True when allowed; else asks unless the user has refused before, and keeps an answer given.
    QCoro::Task<bool> requestPermission();

private:
    UserDefaults &m_defaults;
    Ask m_ask;
};
