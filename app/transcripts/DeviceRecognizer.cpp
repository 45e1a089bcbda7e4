/*
 * Moves a blocking recognition off the calling thread and brings its text, failure and progress
 * back. transcribe() hands the samples to a QtConcurrent worker and suspends until the Outcome
 * arrives, while progress travels separately as queued calls to setProgress(). The cancel flag is
 * shared with the worker, so it outlives this object when the destructor sets it.
 */
#include "app/transcripts/DeviceRecognizer.h"

#include "app/transcripts/PocketSphinx.h"
#include "app/transcripts/SpeechRecognitionError.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {
struct Outcome
{
    QString text;
    std::exception_ptr failure;
};
} // namespace

DeviceRecognizer::DeviceRecognizer(QObject *parent) : QObject(parent)
{
}

DeviceRecognizer::~DeviceRecognizer()
{
    m_cancelled->store(true);
}

bool DeviceRecognizer::isAvailable()
{
    return PocketSphinx::isAvailable();
}

QCoro::Task<QString> DeviceRecognizer::transcribe(QVector<qint16> samples)
{
    if (!isAvailable())
        throw SpeechRecognitionError::recognizerUnavailable();
    const QPointer<DeviceRecognizer> self(this);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    // Whole percents only: the worker reports every 128 ms of audio, the view needs no more.
    PocketSphinx::Progress report = [self, last = -1](double share) mutable {
        // Rounding down makes 0.437 and 0.439 both 43, so the second posts nothing; last starts at
        // -1 so that 0 percent is still reported.
        const int percent = int(std::floor(share * 100));
        if (percent == last)
            return;
        last = percent;
        QMetaObject::invokeMethod(
            self.data(), [self, percent] { if (self) self->setProgress(percent / 100.0); }, Qt::QueuedConnection);
    };
    // A failure crosses the thread as an exception_ptr: QtConcurrent would wrap it in its own exception type.
    auto work = [samples = std::move(samples), report = std::move(report), cancelled]() -> Outcome {
        try {
            return {PocketSphinx::recognize(samples, report, *cancelled), nullptr};
        } catch (...) {
            return {QString(), std::current_exception()};
        }
    };
    setProgress(0);
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    const Outcome outcome = co_await future;
    // The object may have been destroyed during the wait, so members are touched only through self
    // from here on.
    if (self)
        self->setProgress(0);
    // Rethrown in the coroutine, so the caller gets the recogniser's own exception type, after the
    // progress is back at 0.
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return outcome.text;
}

void DeviceRecognizer::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}
