#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

/// Recognition of US English speech on this computer with pocketsphinx and its Debian model, the way
/// pocketsphinx_continuous reads a file: the voice detector cuts utterances at pauses and their texts are joined
/// with spaces. No punctuation. Blocking: runs on a worker thread.
namespace PocketSphinx {
/// Called with the share of the samples read so far, from 0 to 1, on the recognising thread.
using Progress = std::function<void(double)>;

/// The model's folder (the package's "modeldir").
QString modelFolder();
/// True when the acoustic model, language model and dictionary are installed.
bool isAvailable();
/// The text of 16 kHz mono samples; empty for silence. Stops early, with the text so far, once cancelled is set.
/// Throws SpeechRecognitionError::transcriptionFailed when the recogniser cannot start.
QString recognize(const QVector<qint16> &samples, const Progress &progress, const std::atomic<bool> &cancelled);
} // namespace PocketSphinx
