#pragma once

#include "KorvexCommandKit/HotkeyDefinition.h"

/// Tunes the command bar: its hotkey, the panel's size and place, the least time between two showings and
/// how many recent items and search results it gathers.
struct CommandConfiguration
{
    HotkeyDefinition primaryHotkey;
    /// Points.
    double panelWidth = 0;
    double maxPanelHeight = 0;
    /// Fraction of the screen's height.
    double verticalOffset = 0;
    /// Seconds between two accepted showings.
    double debounceInterval = 0;
    /// Seconds handed to context capture, which applies no limit with them.
    double contextTimeout = 0;
    qint64 maxRecentItems = 0;
    qint64 maxSearchResults = 0;

    /// Ctrl+Space, 680, 400, 0.33, 0.3 s, 0.5 s, 5, 10.
    static CommandConfiguration defaultConfiguration()
    {
        return {HotkeyDefinition::controlSpace(), 680, 400, 0.33, 0.3, 0.5, 5, 10};
    }

    bool operator==(const CommandConfiguration &) const = default;
};
