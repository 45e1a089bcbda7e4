#pragma once

#include "app/transcripts/ServerRecognizer.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class DeviceRecognizer;
class UserDefaults;

/// Where recordings are recognised, the user's setting "speechRecognition".
enum class SpeechRecognitionMode {
    /// The server when it has a speech model, else this computer (stored as "auto", the default).
    automatic,
    /// Only this computer: no audio ever leaves it.
    device,
    /// Only the server.
    server,
    /// No recognition: transcription fails as not authorised.
    off,
};

/// Turns one finished recording (a 16 kHz mono WAV file) into text, on this computer (pocketsphinx, US English,
/// no punctuation) or on the server, as the setting says. One recognition at a time; main thread only.
class SpeechRecognitionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)

public:
    /// The user-defaults key of the setting.
    static inline const QString settingKey = QStringLiteral("speechRecognition");

    SpeechRecognitionService(UserDefaults &defaults, ServerRecognizer::EndpointSource endpoint,
                             QObject *parent = nullptr);
    ~SpeechRecognitionService() override;

    /// The stored setting; an absent or unknown value is automatic.
    SpeechRecognitionMode mode() const;
    void setMode(SpeechRecognitionMode mode);
    static QString rawValue(SpeechRecognitionMode mode);

    bool isTranscribing() const { return m_isTranscribing; }
    /// Where the running recognition happens, for the button's tooltip: "Transcribing on this computer… 40 %" or
    /// "Transcribing on the server…"; empty while none runs.
    const QString &progressText() const { return m_progressText; }

    /// The server's recogniser, for tests to shorten its time limit.
    ServerRecognizer &serverRecognizer() { return *m_server; }

    /// The text of the recording in the language (ISO 639-1 or a locale name such as en_US; none: the system's).
    /// Throws SpeechRecognitionError: notAuthorized when the setting is off; recognizerUnavailable when neither
    /// allowed recogniser takes the language (this computer knows only English); transcriptionFailed with the
    /// reason otherwise (an unreadable recording, the server's refusal).
    QCoro::Task<QString> transcribe(QString wavPath, std::optional<QString> language = std::nullopt);

Q_SIGNALS:
    void isTranscribingChanged();
    void progressTextChanged();

private:
    QCoro::Task<QString> onDevice(QVector<qint16> samples, QString language);
    QCoro::Task<QString> onServer(QVector<qint16> samples, QString language);
    void setTranscribing(bool transcribing);
    void setProgressText(const QString &text);
    void showDeviceProgress();

    UserDefaults &m_defaults;
    DeviceRecognizer *m_device;
    ServerRecognizer *m_server;
    bool m_isTranscribing = false;
    QString m_progressText;
};
