#pragma once

#include "platform/Error.h"

/// A failure of recording; the message is the text callers show.
class TranscriptionError : public FolivoError
{
public:
    enum class Kind { microphonePermissionDenied, microphoneUnavailable, invalidURL, notRecording, recordingFailed, encodingFailed };

    /// "Microphone access is required to record audio. Please enable it in Settings."
    static TranscriptionError microphonePermissionDenied();
    /// "No microphone was found."
    static TranscriptionError microphoneUnavailable();
    /// "Failed to create recording file."
    static TranscriptionError invalidURL();
    /// "No active recording to stop."
    static TranscriptionError notRecording();
    /// "Recording failed unexpectedly."
    static TranscriptionError recordingFailed();
    /// "Failed to encode audio."
    static TranscriptionError encodingFailed();

    Kind kind() const { return m_kind; }

private:
    TranscriptionError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};
