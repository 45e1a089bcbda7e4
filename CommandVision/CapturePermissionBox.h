#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

/// The question of the screen capture, in a box over the window in front (the command bar's panel when a
/// request is sent from it).
namespace CapturePermissionBox {
/// Accessible names of the box's buttons.
inline constexpr char allowName[] = "Allow";
inline constexpr char refuseName[] = "Don't Allow";

/// True for "Allow", false for "Don't Allow", none when the box was closed otherwise.
QCoro::Task<std::optional<bool>> ask();
} // namespace CapturePermissionBox
