#pragma once

#include "platform/Error.h"

/// A failure to turn a recording into text; the message is the text callers show.
class SpeechRecognitionError : public FolivoError
{
public:
    enum class Kind { recognizerUnavailable, notAuthorized, transcriptionFailed };

    /// "Speech recognition is not available on this device."
    static SpeechRecognitionError recognizerUnavailable();
    /// "Speech recognition permission is required. Please enable it in Settings."
    static SpeechRecognitionError notAuthorized();
    /// "Transcription failed: " + the message.
    static SpeechRecognitionError transcriptionFailed(const QString &message);

    /// Which failure it is.
    Kind kind() const { return m_kind; }

private:
    SpeechRecognitionError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};
