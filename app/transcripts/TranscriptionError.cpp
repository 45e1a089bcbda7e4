/*
 * Builds the recording failures, each pairing a kind with the sentence shown to the user. The
 * constructor is private, so these factories are how other code obtains an error, and a kind
 * cannot be combined with a foreign message.
 */
#include "app/transcripts/TranscriptionError.h"

TranscriptionError TranscriptionError::microphonePermissionDenied()
{
    return {Kind::microphonePermissionDenied,
            QStringLiteral("Microphone access is required to record audio. Please enable it in Settings.")};
}

TranscriptionError TranscriptionError::microphoneUnavailable()
{
    return {Kind::microphoneUnavailable, QStringLiteral("No microphone was found.")};
}

// TranscriptionService throws this when the recordings folder cannot be made.
TranscriptionError TranscriptionError::invalidURL()
{
    return {Kind::invalidURL, QStringLiteral("Failed to create recording file.")};
}

TranscriptionError TranscriptionError::notRecording()
{
    return {Kind::notRecording, QStringLiteral("No active recording to stop.")};
}

TranscriptionError TranscriptionError::recordingFailed()
{
    return {Kind::recordingFailed, QStringLiteral("Recording failed unexpectedly.")};
}

TranscriptionError TranscriptionError::encodingFailed()
{
    return {Kind::encodingFailed, QStringLiteral("Failed to encode audio.")};
}
