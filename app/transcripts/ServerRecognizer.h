#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

/// Where the backend's transcription route is and the session token that opens it.
struct TranscriptionEndpoint
{
    QUrl url;
    QString token;
};

/// Recognition on the backend ("POST /api/llm/transcribe"): the recording goes in segments of at most five minutes
/// (AudioSegments), each as a WAV body, and the segments' texts are joined with spaces. Main thread only.
class ServerRecognizer : public QObject
{
    Q_OBJECT

public:
    /// Gives the route's address and a fresh token; throws when there is no session.
    using EndpointSource = std::function<QCoro::Task<TranscriptionEndpoint>()>;
    /// The text of a recognition that no speech model answers on the server ("STT_NOT_CONFIGURED").
    static inline const QString notConfiguredCode = QStringLiteral("STT_NOT_CONFIGURED");
    /// How long one segment may take before it fails.
    static constexpr std::chrono::milliseconds defaultTimeout{120'000};

    explicit ServerRecognizer(EndpointSource endpoint, QObject *parent = nullptr);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    /// The text of 16 kHz mono samples in the language (ISO 639-1, empty: the server's choice). Throws
    /// ServerRecognizerError: notConfigured when the server has no speech model (answered before any audio is
    /// taken), else the failure with the server's reason.
    QCoro::Task<QString> transcribe(QVector<qint16> samples, QString language);

private:
    QCoro::Task<QString> transcribePiece(TranscriptionEndpoint endpoint, QByteArray wav, QString language);

    EndpointSource m_endpoint;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    QNetworkAccessManager m_network;
};
