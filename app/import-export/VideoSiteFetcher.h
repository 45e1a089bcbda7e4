#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

/// One request to the video site.
struct VideoSiteRequest
{
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers = {};
    /// Sent as a POST when present.
    std::optional<QByteArray> postBody = std::nullopt;
};

/// The video site's answer: an HTTP status (none when the answer was not HTTP) and the body.
struct VideoSiteReply
{
    std::optional<int> status;
    QByteArray body;
};

/// How the link service reaches the video site; tests answer it themselves or point the network one at a
/// local fake site.
class VideoSiteFetcher
{
public:
    virtual ~VideoSiteFetcher() = default;
    /// The answer, whatever its status; throws VideoTransportError when none came.
    virtual QCoro::Task<VideoSiteReply> fetch(VideoSiteRequest request) = 0;
};

/// The video site over one network access manager whose cookie jar holds the site's consent cookie (its
/// number drawn once, 100 to 999). Each request may take 60 s and its answer 8 MiB.
class NetworkVideoSiteFetcher : public VideoSiteFetcher
{
public:
    static constexpr std::chrono::milliseconds transferTimeout{60000};
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;

    /// Sends the consent cookie to the main domain (and its subdomains) of the site at baseAddress.
    NetworkVideoSiteFetcher(const QUrl &baseAddress, const QString &mainDomain);

    QCoro::Task<VideoSiteReply> fetch(VideoSiteRequest request) override;

    /// "YES+cb.20210328-17-p0.en+FX+" and this run's number.
    QByteArray consentValue() const { return m_consentValue; }

private:
    QNetworkAccessManager m_network;
    QByteArray m_consentValue;
};
