/*
 * Turns samples into text by feeding a pocketsphinx decoder chunk by chunk and gathering one
 * hypothesis per utterance. recognize() builds a decoder for the call, and the decoder's speech
 * state decides when takeHypothesis() closes an utterance. An utterance has to be open whenever
 * audio is processed, so each one closed inside the loop is followed at once by a new start.
 */
#include "app/transcripts/PocketSphinx.h"

#include "app/transcripts/SpeechRecognitionError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <pocketsphinx.h>

#include <memory>

namespace {
/// Samples handed to the decoder at a time, as pocketsphinx_continuous reads them.
constexpr qsizetype chunk = 2048;

QString modelPath(const char *name)
{
    return QDir(PocketSphinx::modelFolder()).filePath(QStringLiteral("en-us/") + QLatin1String(name));
}

struct DecoderDeleter
{
    void operator()(ps_decoder_t *decoder) const { ps_free(decoder); }
};

std::unique_ptr<ps_decoder_t, DecoderDeleter> makeDecoder()
{
    // Named byte arrays keep the path bytes alive while cmd_ln_init reads the raw pointers.
    const QByteArray hmm = modelPath("en-us").toLocal8Bit();
    const QByteArray lm = modelPath("en-us.lm.bin").toLocal8Bit();
    const QByteArray dict = modelPath("cmudict-en-us.dict").toLocal8Bit();
    // The decoder's own log would go to standard error line by line.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        throw SpeechRecognitionError::transcriptionFailed(QStringLiteral("the speech model could not be loaded."));
    ps_decoder_t *decoder = ps_init(config);
    // ps_init keeps its own reference to the configuration, so this one is released whether or not
    // a decoder came back.
    cmd_ln_free_r(config);
    if (!decoder)
        throw SpeechRecognitionError::transcriptionFailed(QStringLiteral("the speech model could not be loaded."));
    return std::unique_ptr<ps_decoder_t, DecoderDeleter>(decoder);
}

void takeHypothesis(ps_decoder_t *decoder, QStringList &texts)
{
    // The utterance is ended first so that the hypothesis is the final one. Its text belongs to
    // the decoder and is copied into a QString; null or blank results add nothing.
    ps_end_utt(decoder);
    const char *hypothesis = ps_get_hyp(decoder, nullptr);
    const QString text = hypothesis ? QString::fromUtf8(hypothesis).trimmed() : QString();
    if (!text.isEmpty())
        texts.append(text);
}
} // namespace

namespace PocketSphinx {
QString modelFolder()
{
    return QStringLiteral(FOLIVO_POCKETSPHINX_MODELDIR);
}

bool isAvailable()
{
    return QFileInfo(modelPath("en-us")).isDir() && QFileInfo::exists(modelPath("en-us.lm.bin")) &&
           QFileInfo::exists(modelPath("cmudict-en-us.dict"));
}

QString recognize(const QVector<qint16> &samples, const Progress &progress, const std::atomic<bool> &cancelled)
{
    const auto decoder = makeDecoder();
    QStringList texts;
    ps_start_utt(decoder.get());
    bool inUtterance = false;
    // The flag is read once per chunk, so a cancel takes effect after at most 2048 more samples,
    // 128 ms at 16 kHz.
    for (qsizetype at = 0; at < samples.size() && !cancelled.load(); at += chunk) {
        const qsizetype count = std::min(chunk, samples.size() - at);
        // The last two arguments ask for a full search and say that this block is not the whole
        // utterance.
        ps_process_raw(decoder.get(), samples.constData() + at, size_t(count), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(decoder.get());
        if (inSpeech && !inUtterance)
            inUtterance = true;
        // Only a change from speech to silence ends an utterance; silence before the first word
        // leaves it open.
        if (!inSpeech && inUtterance) {
            takeHypothesis(decoder.get(), texts);
            ps_start_utt(decoder.get());
            inUtterance = false;
        }
        // For 5000 samples the chunks are 2048, 2048 and 904, reported as 0.4096, 0.8192 and 1.
        if (progress)
            progress(double(at + count) / double(samples.size()));
    }
    // One utterance is still open here, even after a cancel or with no samples; this collects
    // speech that ran up to the end.
    takeHypothesis(decoder.get(), texts);
    return texts.join(QLatin1Char(' '));
}
} // namespace PocketSphinx
