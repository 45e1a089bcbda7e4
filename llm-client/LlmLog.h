#pragma once

#include <QString>

#include <functional>

/// The library's console lines, each beginning with "llm-client". They go to
/// standard output unless an embedding program routes them elsewhere.
namespace LlmLog {
void line(const QString &text);

using Sink = std::function<void(const QString &)>;
/// Routes lines to the sink (standard output again for an empty one); returns
/// the previous sink.
Sink setSink(Sink sink);
} // namespace LlmLog
