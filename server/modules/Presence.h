#pragma once

#include <chrono>

/// How long a presence entry counts without an update or heartbeat (clients beat every 15 s).
inline constexpr std::chrono::milliseconds presenceLifetime{30'000};
