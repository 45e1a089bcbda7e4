/*
 * Fetches the web page behind a user's link and turns it into a JSON answer with title, site name,
 * text and final address, or with an error code and message. fetchContent checks the link and
 * takes one use from the user's daily quota, then hands the job to a pool. On a worker thread,
 * libcurl runs the transfer while two callbacks check each address and the arriving body, leaving
 * flags in a shared Transfer. Those flags and libcurl's result pick the failure, or the body goes
 * on to be decoded and read. A use is given back when the pool refuses the job, but not when a
 * fetch fails.
 */
#include "server/LinkFetcher.h"

#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FetchAddresses.h"
#include "server/LlmQuota.h"
#include "server/ReadablePage.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include <curl/curl.h>
#include <sys/socket.h>

#include <limits>

namespace {

// The quota's key for this work: the limit given in the constructor and the take and giveBack
// calls must all use the same one.
const QString kind = QStringLiteral("linkFetch");

/// One transfer's state, shared with libcurl's callbacks.
struct Transfer
{
    // Held by reference, so the settings must outlive the transfer; fetchAndRead's caller keeps
    // them.
    const LinkFetchSettings &settings;
    CURL *curl;
    QByteArray body;
    // The callbacks can only abort, which libcurl reports as a general connect or write error.
    // Each flag records the real reason just before the abort, for fetchAndRead to look at
    // afterwards.
    bool refusedAddress = false;
    bool tooLarge = false;
    bool notReadable = false;
    bool stoppedAtStatus = false;
};

// Called by libcurl for each connection it opens, after the name is resolved. The check therefore
// sees the address really being connected to, also after a redirect, which a check of the URL's
// host name would miss.
curl_socket_t openSocket(void *data, curlsocktype, curl_sockaddr *address)
{
    auto *transfer = static_cast<Transfer *>(data);
    const QHostAddress peer(reinterpret_cast<const sockaddr *>(&address->addr));
    // An address passes on any one of three grounds: private addresses are allowed altogether, it
    // is public, or it is listed as an exception.
    if (!transfer->settings.allowPrivateAddresses && !FetchAddresses::isPublic(peer)
        && !transfer->settings.alsoAllowed.contains(peer)) {
        transfer->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

bool isReadableType(const QByteArray &contentType)
{
    // Parameters and letter case are dropped first: "Text/HTML; charset=utf-8" becomes "text/html"
    // and passes, while "application/json" does not.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type.startsWith("text/") || type == "application/xhtml+xml";
}

/// Keeps the body of a successful answer as it arrives (decoded), up to the limit; stops at once at an error
/// status or a type that is not text.
size_t writeBody(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl does not pass on the bodies of redirects it follows, so the status seen here is that
    // of the answer to be kept.
    if (status < 200 || status >= 300) {
        transfer->stoppedAtStatus = true;
        return 0;
    }
    // The type is checked only until the first bytes are kept; it cannot change within one answer.
    if (transfer->body.isEmpty()) {
        const char *type = nullptr;
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_TYPE, &type);
        if (!type || !isReadableType(type)) {
            transfer->notReadable = true;
            return 0;
        }
    }
    const qint64 bytes = qint64(size * count);
    // Checked before appending, so the body never grows past the limit. With a limit of 1000 and
    // 900 bytes held, 100 more are kept and 101 end the transfer.
    if (transfer->body.size() + bytes > transfer->settings.maxBodyBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    // Any other number than the bytes handed in makes libcurl abort, which is how the returns of 0
    // above stop the transfer.
    return size * count;
}

QJsonObject failure(const QString &error, const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("error"), error}, {QStringLiteral("message"), message}};
}

// Takes its words from the pool's own exception, so a job refused at once and one dropped while
// waiting read the same.
QJsonObject busy()
{
    return failure(QStringLiteral("busy"), FetchPool::Refused().message());
}

QJsonObject statusFailure(long status)
{
    if (status == 404 || status == 410)
        return failure(QStringLiteral("not_found"), QStringLiteral("The page was not found (HTTP %1).").arg(status));
    if (status == 401 || status == 403)
        return failure(QStringLiteral("forbidden"), QStringLiteral("The page refused access (HTTP %1).").arg(status));
    if (status == 402)
        return failure(QStringLiteral("paywall"), QStringLiteral("The page is behind a paywall."));
    return failure(QStringLiteral("http_error"), QStringLiteral("The page answered with HTTP %1.").arg(status));
}

/// The charset a Content-Type header or the page's own meta tag names.
QByteArray charsetOf(const QByteArray &contentType, const QByteArray &body)
{
    static const QRegularExpression charset(QStringLiteral(R"re(charset\s*=\s*["']?([A-Za-z0-9._:-]+))re"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The header wins over the page. Latin-1 maps every byte to one character, so the search works
    // before the encoding is known; a header of text/html; charset="ISO-8859-1" gives ISO-8859-1
    // without its quotes.
    QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    // Only the first 2048 bytes are searched, so a charset named later in the page is not found
    // and UTF-8 is assumed.
    if (!match.hasMatch())
        match = charset.match(QString::fromLatin1(body.left(2048)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray("UTF-8");
}

/// The body as UTF-8, decoded from its charset (an unknown charset is read as UTF-8).
QByteArray utf8Body(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray name = charsetOf(contentType, body);
    if (name.compare("utf-8", Qt::CaseInsensitive) == 0 || name.compare("utf8", Qt::CaseInsensitive) == 0)
        return body;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return body;
    return QString(decoder.decode(body)).toUtf8();
}

QJsonObject readPage(const QByteArray &body, const QByteArray &contentType, const QString &finalUrl, PageReader &reader,
                     const QString &user)
{
    const QByteArray utf8 = utf8Body(body, contentType);
    ReadablePage page;
    // Matches both text/html and application/xhtml+xml. Other text has no markup to read and is
    // only cut to length, without using the reader.
    if (contentType.toLower().contains("html")) {
        try {
            page = ReadablePages::read(reader.read(user, utf8));
        } catch (const UnreadablePage &refusal) {
            return failure(QStringLiteral("too_complex"), refusal.message());
        } catch (const BackendError &error) {
            return failure(QStringLiteral("unavailable"), error.message());
        }
    } else {
        page.text = ReadablePages::cut(QString::fromUtf8(utf8));
    }
    if (page.paywalled)
        return failure(QStringLiteral("paywall"), QStringLiteral("The page is behind a paywall."));
    const QUrl url(finalUrl);
    // The address after redirects stands in for a missing title, and its host for a missing site
    // name.
    QJsonObject answer{{QStringLiteral("success"), true},
                       {QStringLiteral("title"), page.title.isEmpty() ? finalUrl : page.title},
                       {QStringLiteral("siteName"), page.siteName.isEmpty() ? url.host() : page.siteName},
                       {QStringLiteral("content"), page.text},
                       {QStringLiteral("url"), finalUrl}};
    if (page.author)
        answer.insert(QStringLiteral("author"), *page.author);
    if (page.publishDate)
        answer.insert(QStringLiteral("publishDate"), *page.publishDate);
    return answer;
}

/// Fetches and reads the page for the user; runs on a worker thread.
QJsonObject fetchAndRead(const QByteArray &url, const LinkFetchSettings &settings, PageReader &reader,
                         const QString &user)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return failure(QStringLiteral("unavailable"), QStringLiteral("The page could not be fetched."));
    // The flags left out here keep their initial false.
    Transfer transfer{settings, curl, {}};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(settings.maxRedirects));
    // Covers the whole transfer, redirects included; the low-speed pair below ends a stalled one
    // earlier. Both come back as CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(settings.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.minBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedTime.count()));
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process, not
    // just this worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Folivo link reader)");
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char *type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    // The strings libcurl returns belong to the handle, so the type and final address are copied
    // before curl_easy_cleanup frees them.
    const QByteArray contentType(type ? type : "");
    const char *effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const QString finalUrl = QString::fromUtf8(effective ? effective : url.constData());
    curl_easy_cleanup(curl);

    // The flags are tested before the result, since an abort by a callback also sets an error code
    // and would otherwise be reported as "unavailable".
    if (transfer.refusedAddress)
        return failure(QStringLiteral("blocked"), QStringLiteral("The link leads to an address that is not public."));
    if (transfer.tooLarge)
        return failure(QStringLiteral("too_large"),
                       QStringLiteral("The page is larger than %1 MiB.").arg(settings.maxBodyBytes / (1024 * 1024)));
    if (transfer.notReadable)
        return failure(QStringLiteral("unsupported_type"),
                       QStringLiteral("The link is not a web page (%1).").arg(QString::fromUtf8(contentType)));
    // An error answer without a body never reaches writeBody, so its status has to be tested here
    // too.
    if (transfer.stoppedAtStatus || (result == CURLE_OK && (status < 200 || status >= 300)))
        return statusFailure(status);
    if (result == CURLE_OPERATION_TIMEDOUT)
        return failure(QStringLiteral("timeout"), QStringLiteral("The page did not answer in time."));
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return failure(QStringLiteral("too_many_redirects"), QStringLiteral("The page redirects too often."));
    // The first link's scheme was checked in fetchContent, so this comes from a redirect to
    // another scheme.
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        return failure(QStringLiteral("invalid_url"), QStringLiteral("Only http and https links can be read."));
    if (result != CURLE_OK)
        return failure(
            QStringLiteral("unavailable"),
            QStringLiteral("The page could not be fetched: %1").arg(QString::fromUtf8(curl_easy_strerror(result))));
    return readPage(transfer.body, contentType, finalUrl, reader, user);
}

} // namespace

// The core becomes the parent: it deletes the fetcher with itself, and of() finds the fetcher
// among its direct children.
LinkFetcher::LinkFetcher(BackendCore &core, const LinkFetchSettings &settings)
    : QObject(&core)
    , m_settings(settings)
    , m_quota(std::make_unique<LlmQuota>(core.database(), QHash<QString, int>{{kind, settings.dailyLimit}},
                                         std::numeric_limits<qint64>::max()))
    , m_reader(std::make_shared<PageReader>(settings.page))
    , m_pool(settings.pool)
{
}

LinkFetcher::~LinkFetcher() = default;

// Creates a fetcher with default settings on first use, so calling configure beforehand is
// optional.
LinkFetcher &LinkFetcher::of(BackendCore &core)
{
    if (auto *fetcher = core.findChild<LinkFetcher *>(QString(), Qt::FindDirectChildrenOnly))
        return *fetcher;
    return *new LinkFetcher(core, LinkFetchSettings{});
}

void LinkFetcher::configure(BackendCore &core, const LinkFetchSettings &settings)
{
    // The old fetcher goes first, so that of() can find only the new one. References got earlier
    // from of() end here.
    delete core.findChild<LinkFetcher *>(QString(), Qt::FindDirectChildrenOnly);
    new LinkFetcher(core, settings);
}

// The parameters are taken by value because the coroutine goes on after its caller's strings may
// be gone.
QCoro::Task<QJsonObject> LinkFetcher::fetchContent(QString user, QString url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        || parsed.host().isEmpty())
        co_return failure(QStringLiteral("invalid_url"), QStringLiteral("Only http and https links can be read."));
    // Taken after the link check, so an invalid link costs nothing. A used-up quota is thrown, not
    // returned: the message is RATE_LIMITED followed by the refusal as compact JSON.
    if (const std::optional<QJsonObject> refusal = m_quota->take(user, kind))
        throw BackendError(QStringLiteral("RATE_LIMITED ")
                           + QString::fromUtf8(QJsonDocument(*refusal).toJson(QJsonDocument::Compact)));
    // The job carries its own copies and a share of the reader, so the worker thread touches no
    // member of this object.
    auto work = [encoded = parsed.toEncoded(), settings = m_settings, reader = m_reader, user] {
        return fetchAndRead(encoded, settings, *reader, user);
    };
    // An empty result means the pool did not take the job at all; a job it took can still be
    // refused later, through the future.
    std::optional<QFuture<QJsonObject>> answer = m_pool.tryRun(user, std::move(work));
    if (!answer) {
        m_quota->giveBack(user, kind);
        co_return busy();
    }
    try {
        co_return co_await *answer;
    } catch (const FetchPool::Refused &) {
        // Another user took its place in the waiting line before it was fetched.
        m_quota->giveBack(user, kind);
    }
    co_return busy();
}
