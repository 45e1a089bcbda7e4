#pragma once

#include <QByteArray>
#include <QHttpServerResponder>

class BackendCore;

/// POST "/api/llm/transcribe?language=<ISO 639-1>": the text of one piece of a recording, from the speech
/// endpoint ("v1/audio/transcriptions" of --stt-url, OpenAI-compatible, sent as multipart form data).
/// The request carries the session token as "Authorization: Bearer <token>" and the body is a WAV file of 16 kHz
/// mono 16-bit PCM of at most maxAudioSeconds. Answers 401 without a valid token, 503 ("STT_NOT_CONFIGURED: ...")
/// without a speech model, 400 for another body or language, 429 with the rate-limit object when the user's audio
/// minutes of the day would be exceeded, 409 with {"error": tooManyInFlight} while the user has
/// TranscriptionUploads::maxPerUser uploads in flight, 502 with {"error"} when the endpoint fails, and otherwise
/// 200 {"text"}.
void serveTranscription(BackendCore &core, const QByteArray &authorization, const QString &language,
                        const QByteArray &body, QHttpServerResponder &&responder);

namespace LlmTranscription {
/// The route's path.
inline const QString route = QStringLiteral("/api/llm/transcribe");
/// The longest piece of audio one request takes: five minutes.
constexpr int maxAudioSeconds = 5 * 60;
/// The largest body the route takes: five minutes of 16 kHz 16-bit audio fit with room to spare.
constexpr qint64 maxBodyBytes = 20 * 1024 * 1024;
/// The error text without a speech model.
extern const QString notConfigured;
/// The error text while the user's other uploads are being transcribed.
extern const QString tooManyInFlight;
} // namespace LlmTranscription
