#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class LlmGateway;

/// The speech uploads each user has in flight on one backend. Each holds a request to the speech endpoint for up
/// to its time-out, so one account could otherwise tie up the endpoint and the backend's memory with many at once.
class TranscriptionUploads : public QObject
{
    Q_OBJECT

public:
    /// How many of one user's uploads may be transcribed at the same time.
    static constexpr int maxPerUser = 2;

    /// A taken place; the place is free again when the last copy is gone.
    using Place = std::shared_ptr<void>;

    /// The gateway's uploads, made as its child on first use.
    static TranscriptionUploads &of(LlmGateway &gateway);

    /// A place for one more upload of the user; none when the user has maxPerUser in flight.
    Place take(const QString &user);

private:
    using QObject::QObject;

    QHash<QString, int> m_inFlight;
};
