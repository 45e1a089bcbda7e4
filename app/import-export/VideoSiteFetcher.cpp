#include "app/import-export/VideoSiteFetcher.h"

#include "app/import-export/LinkFetchError.h"
#include "platform/LaterDeleted.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

QByteArray drawnConsentValue()
{
    static const int number = int(QRandomGenerator::global()->bounded(100, 1000));
    return "YES+cb.20210328-17-p0.en+FX+" + QByteArray::number(number);
}

} // namespace

NetworkVideoSiteFetcher::NetworkVideoSiteFetcher(const QUrl &baseAddress, const QString &mainDomain)
    : m_consentValue(drawnConsentValue())
{
    QNetworkCookie consent("CONSENT", m_consentValue);
    consent.setDomain(QLatin1Char('.') + mainDomain);
    consent.setPath(QStringLiteral("/"));
    consent.setSecure(baseAddress.scheme() == QLatin1String("https"));
    m_network.cookieJar()->insertCookie(consent);
    // The site's own host (www.…) matches the dotted domain; a base address on another host (a local test
    // site) gets the cookie under its own name.
    if (!baseAddress.host().endsWith(mainDomain)) {
        consent.setDomain(baseAddress.host());
        m_network.cookieJar()->insertCookie(consent);
    }
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QCoro::Task<VideoSiteReply> NetworkVideoSiteFetcher::fetch(VideoSiteRequest request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(transferTimeout.count()));
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);
    // Deleted later: an answer cut off in its progress signal resumes this coroutine inside that signal.
    const LaterDeleted<QNetworkReply> reply(
        request.postBody ? m_network.post(networkRequest, *request.postBody) : m_network.get(networkRequest));
    const auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [tooLarge, raw = reply.get()](qint64 received, qint64) {
                         if (received > maxAnswerBytes && !*tooLarge) {
                             *tooLarge = true;
                             raw->abort();
                         }
                     });
    co_await reply.get();
    if (*tooLarge)
        throw VideoTransportError(QStringLiteral("The answer is larger than 8 MiB."));
    // 4xx and 5xx answers come with an error too: the status decides first.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return VideoSiteReply{status.toInt(), reply->readAll()};
    if (reply->error() != QNetworkReply::NoError)
        throw VideoTransportError(reply->errorString());
    co_return VideoSiteReply{std::nullopt, reply->readAll()};
}
