#pragma once

#include "CommandContext/ActiveWindowSource.h"

#include <memory>

/// The desktop's active window, remembering the last one read: the command bar reads it just before its panel
/// takes the focus, so the remembered window is the one the user was working in, which a capture then shows.
class NotedActiveWindow : public ActiveWindowSource
{
public:
    /// No source: no window is ever known.
    explicit NotedActiveWindow(std::shared_ptr<ActiveWindowSource> source);

    std::optional<ActiveWindowInfo> activeWindow() const override;
    /// The window of the last read; none before one.
    std::optional<ActiveWindowInfo> lastNoted() const { return m_noted; }

private:
    std::shared_ptr<ActiveWindowSource> m_source;
    mutable std::optional<ActiveWindowInfo> m_noted;
};
