#pragma once

#include "CommandContext/ActiveWindowSource.h"
#include "KorvexCommandKit/KorvexCommandContext.h"

#include <QString>

#include <memory>
#include <optional>

class QClipboard;

/// Gathers what the user was doing when the bar opened: the active application and the clipboard's text.
/// The active window is noted before the panel takes the focus, while it is still the user's.
class ContextEngine
{
public:
    /// No window source: no active application is ever known.
    explicit ContextEngine(std::shared_ptr<ActiveWindowSource> windows = nullptr);

    /// Reads and keeps the active window; called just before the panel is shown.
    void noteActiveWindow();
    /// The window noted last, for a screen capture of it.
    const std::optional<ActiveWindowInfo> &activeWindow() const { return m_activeWindow; }
    /// The noted application and the clipboard's text; the selection and the browser tab stay absent
    /// (browsers cannot be scripted here).
    KorvexCommandContext captureContext() const;

    /// The clipboard's plain text; absent when it holds none or a password manager marked it secret.
    static std::optional<QString> clipboardText(const QClipboard &clipboard);

private:
    std::shared_ptr<ActiveWindowSource> m_windows;
    std::optional<ActiveWindowInfo> m_activeWindow;
};
