#pragma once

#include <functional>
#include <memory>

/// The floating panel as the controller drives it.
class CommandBarPresenter
{
public:
    virtual ~CommandBarPresenter() = default;
    /// Places the panel on the screen and fades it in with the keyboard focus.
    virtual void present() = 0;
    /// Fades the panel out; it stays usable for the next present.
    virtual void dismiss() = 0;
};

/// Makes the panel with its width, greatest height (points) and vertical offset (fraction of the screen).
using CommandBarPresenterFactory =
    std::function<std::unique_ptr<CommandBarPresenter>(double width, double maxHeight, double verticalOffset)>;
