/*
 * Takes a recording from a WAV path to text: the setting is checked, the samples are read on a
 * worker thread, and the device or server path recognises them. The server path can end in the
 * device path when the setting is automatic. The running flag and the progress text are raised
 * around the recognition and reset after it, on success and on failure alike. Failures of the
 * server recogniser are turned into SpeechRecognitionError on the way out, so callers deal with
 * one family of messages.
 */
#include "app/transcripts/SpeechRecognitionService.h"

#include "app/transcripts/DeviceRecognizer.h"
#include "app/transcripts/ServerRecognizerError.h"
#include "app/transcripts/SpeechRecognitionError.h"
#include "platform/UserDefaults.h"
#include "platform/WavAudio.h"

#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {
/// The ISO 639-1 code of a language or locale name ("en_US" and "en-US" give "en"); the C locale, whose texts are
/// English, gives "en".
QString languageCode(const QString &name)
{
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en");
    // Cutting at the underscore first and then at the hyphen handles both spellings; a bare code
    // passes through, and "EN" becomes "en" so that the comparison with englishCode holds.
    return name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
}

const QString englishCode = QStringLiteral("en");
} // namespace

// Both recognisers get this object as their parent, so the raw pointers need no delete here.
SpeechRecognitionService::SpeechRecognitionService(UserDefaults &defaults, ServerRecognizer::EndpointSource endpoint,
                                                   QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_device(new DeviceRecognizer(this))
    , m_server(new ServerRecognizer(std::move(endpoint), this))
{
    connect(m_device, &DeviceRecognizer::progressChanged, this, &SpeechRecognitionService::showDeviceProgress);
}

SpeechRecognitionService::~SpeechRecognitionService() = default;

QString SpeechRecognitionService::rawValue(SpeechRecognitionMode mode)
{
    switch (mode) {
    case SpeechRecognitionMode::automatic:
        return QStringLiteral("auto");
    case SpeechRecognitionMode::device:
        return QStringLiteral("device");
    case SpeechRecognitionMode::server:
        return QStringLiteral("server");
    case SpeechRecognitionMode::off:
        return QStringLiteral("off");
    }
    return {};
}

// Compares the stored text with the three explicit choices; "auto" is not among them because it
// ends in the same fallback as a missing or misspelt value.
SpeechRecognitionMode SpeechRecognitionService::mode() const
{
    const QString stored = m_defaults.stringValue(settingKey);
    for (SpeechRecognitionMode mode : {SpeechRecognitionMode::device, SpeechRecognitionMode::server,
                                       SpeechRecognitionMode::off}) {
        if (stored == rawValue(mode))
            return mode;
    }
    return SpeechRecognitionMode::automatic;
}

void SpeechRecognitionService::setMode(SpeechRecognitionMode mode)
{
    m_defaults.setValue(settingKey, rawValue(mode));
}

QCoro::Task<QString> SpeechRecognitionService::transcribe(QString wavPath, std::optional<QString> language)
{
    const SpeechRecognitionMode chosen = mode();
    if (chosen == SpeechRecognitionMode::off)
        throw SpeechRecognitionError::notAuthorized();
    // A recording of minutes is megabytes: reading it on the UI thread would stall it.
    auto read = [wavPath] { return WavAudio::readFile(wavPath); };
    // The lambda holds its own copy of the path, so the worker thread shares no string variable
    // with this coroutine.
    QFuture<std::optional<QVector<qint16>>> reading = QtConcurrent::run(std::move(read));
    std::optional<QVector<qint16>> samples = co_await reading;
    if (!samples)
        throw SpeechRecognitionError::transcriptionFailed(QStringLiteral("the recording could not be read."));
    // Without a language the system locale decides: "de_DE" becomes "de", which the server path
    // accepts but the device path refuses.
    const QString code = languageCode(language.value_or(QLocale::system().name()));
    const QPointer<SpeechRecognitionService> self(this);
    setTranscribing(true);
    QString text;
    // The exception is kept instead of being let through, so that the flag and the text below are
    // reset before the caller sees the failure.
    std::exception_ptr failure;
    try {
        if (chosen == SpeechRecognitionMode::device)
            text = co_await onDevice(std::move(*samples), code);
        else
            text = co_await onServer(std::move(*samples), code);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may be destroyed while the recognition is suspended; its members are touched
    // only if it still exists, while the local text and failure remain usable either way.
    if (self) {
        setTranscribing(false);
        setProgressText(QString());
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

QCoro::Task<QString> SpeechRecognitionService::onDevice(QVector<qint16> samples, QString language)
{
    // The language is tested before any samples are handed over, and this also covers the fallback
    // from the server: "de" ends here as recognizerUnavailable.
    if (language != englishCode || !DeviceRecognizer::isAvailable())
        throw SpeechRecognitionError::recognizerUnavailable();
    setProgressText(QStringLiteral("Transcribing on this computer… 0 %"));
    co_return co_await m_device->transcribe(std::move(samples));
}

QCoro::Task<QString> SpeechRecognitionService::onServer(QVector<qint16> samples, QString language)
{
    // Taken before the request, so a change of the setting while the server works does not alter
    // whether this call may fall back.
    const bool automatic = mode() == SpeechRecognitionMode::automatic;
    setProgressText(QStringLiteral("Transcribing on the server…"));
    try {
        // The samples are passed without a move because the fallback below still needs them;
        // QVector shares its data, so this copy is cheap.
        co_return co_await m_server->transcribe(samples, language);
    } catch (const ServerRecognizerError &error) {
        if (error.kind() != ServerRecognizerError::Kind::notConfigured)
            throw SpeechRecognitionError::transcriptionFailed(error.message());
        if (!automatic)
            throw SpeechRecognitionError::recognizerUnavailable();
    } catch (const std::exception &error) {
        // No session to reach the server with: the automatic choice cannot know of a speech model there.
        if (!automatic)
            throw SpeechRecognitionError::transcriptionFailed(QString::fromUtf8(error.what()));
    }
    // Reached when a handler above swallowed the failure, which happens only in automatic mode.
    // The call stands after the handlers because C++ does not allow co_await inside a catch block.
    co_return co_await onDevice(std::move(samples), language);
}

void SpeechRecognitionService::setTranscribing(bool transcribing)
{
    if (transcribing == m_isTranscribing)
        return;
    m_isTranscribing = transcribing;
    Q_EMIT isTranscribingChanged();
}

void SpeechRecognitionService::setProgressText(const QString &text)
{
    if (text == m_progressText)
        return;
    m_progressText = text;
    Q_EMIT progressTextChanged();
}

void SpeechRecognitionService::showDeviceProgress()
{
    // A progress signal that arrives after the end would otherwise put a text back that transcribe
    // has already cleared.
    if (!m_isTranscribing)
        return;
    // The fraction is rounded to a whole percent, so 0.396 shows as 40; steps within the same
    // percent give the same text, and setProgressText then emits nothing.
    const int percent = int(std::lround(m_device->progress() * 100));
    setProgressText(QStringLiteral("Transcribing on this computer… %1 %").arg(percent));
}
