#pragma once

/// Whether the desktop composites windows, so that a translucent window shows what lies behind it.
namespace DesktopCompositing {
/// Under X11, whether a compositing manager runs on the default screen; every other platform composites (Wayland)
/// or draws off screen, where translucency is kept.
bool isActive();
} // namespace DesktopCompositing
