#pragma once

#include <QString>

/// The path of the backend's transcription route, beside its streaming chat route.
inline const QString transcriptionRoutePath = QStringLiteral("/api/llm/transcribe");
