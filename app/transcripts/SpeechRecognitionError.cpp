/*
 * Pairs each kind of speech recognition failure with its wording; the constructor is private, so
 * callers come through these functions, and only a failed transcription adds a reason of its own.
 */
#include "app/transcripts/SpeechRecognitionError.h"

SpeechRecognitionError SpeechRecognitionError::recognizerUnavailable()
{
    return {Kind::recognizerUnavailable, QStringLiteral("Speech recognition is not available on this device.")};
}

SpeechRecognitionError SpeechRecognitionError::notAuthorized()
{
    return {Kind::notAuthorized, QStringLiteral("Speech recognition permission is required. Please enable it in Settings.")};
}

SpeechRecognitionError SpeechRecognitionError::transcriptionFailed(const QString &message)
{
    return {Kind::transcriptionFailed, QStringLiteral("Transcription failed: ") + message};
}
