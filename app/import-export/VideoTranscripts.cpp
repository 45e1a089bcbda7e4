/*
 * Gets a video's transcript by trying five ways in turn until one yields text. The watch page is
 * fetched first, and its failures end the whole fetch with an exception; after that a way reports
 * failure by returning an empty text, which passes control to the next. The ways differ in where
 * they find the caption address, and the downloaded captions go through the CaptionText parsers. A
 * caption address read from a reply is tested against the site's domains before it is fetched.
 * Apart from the site and the fetcher no state is shared: the page and the id are handed from step
 * to step.
 */
#include "app/import-export/VideoTranscripts.h"

#include "app/import-export/CaptionText.h"
#include "app/import-export/LinkFetchError.h"
#include "app/import-export/VideoSiteFetcher.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace {

using Header = QPair<QByteArray, QByteArray>;

// Watch pages are asked for with this longer agent, caption and player requests with the short
// one.
const QByteArray fullUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
                                 "Gecko) Chrome/120.0.0.0 Safari/537.36";
const QByteArray shortUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
// The quoted key whose presence makes a caption body count as json3 rather than XML.
const QString json3Marker = QStringLiteral("\"events\"");

void log(const QString &line)
{
    Log::line(QStringLiteral("[YouTube] ") + line);
}

// Hands the parsers' lines on as they are, without the prefix that log() adds.
const VideoLog captionLog = [](const QString &line) { Log::line(line); };

/// The body as text, or none when it is not UTF-8.
std::optional<QString> utf8(const QByteArray &body)
{
    // Stateless reports a body that ends in the middle of a character as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The logged lengths and the minimum length of a transcript both use this measure, which isn't
// QString::size(), a count of UTF-16 units.
qsizetype characters(const QString &text)
{
    return Graphemes::count(text);
}

QString firstCharacters(const QString &text, qsizetype count)
{
    return text.left(Graphemes::advance(text, 0, count));
}

VideoSiteRequest shortRequest(const QUrl &url)
{
    VideoSiteRequest request{url};
    request.headers.append(Header("User-Agent", shortUserAgent));
    return request;
}

VideoSiteRequest fullRequest(const QUrl &url)
{
    VideoSiteRequest request{url};
    request.headers.append(Header("User-Agent", fullUserAgent));
    return request;
}

VideoSiteRequest watchPageRequest(const QUrl &url)
{
    VideoSiteRequest request = fullRequest(url);
    request.headers.append(Header("Accept-Language", "en-US,en;q=0.9"));
    request.headers.append(Header("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    return request;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The fetcher is kept by reference, so it has to outlive this object and every fetch still under
// way.
VideoTranscripts::VideoTranscripts(VideoSite site, VideoSiteFetcher &fetcher)
    : m_site(std::move(site))
    , m_fetcher(fetcher)
{
}

QUrl VideoTranscripts::address(const QString &pathAndQuery) const
{
    return QUrl(m_site.baseAddress.toString(QUrl::StripTrailingSlash) + pathAndQuery);
}

// Turns a transport failure into a log line and an empty result, so that one failed way doesn't
// end the search; other exceptions pass through. A reply with an HTTP error status is still a
// reply and is returned. The parameters are values because a coroutine may outlive its caller's
// temporaries while it is suspended.
QCoro::Task<std::optional<VideoSiteReply>> VideoTranscripts::fetchLogged(VideoSiteRequest request, QString errorPrefix)
{
    try {
        co_return co_await m_fetcher.fetch(std::move(request));
    } catch (const VideoTransportError &error) {
        log(errorPrefix + error.message());
    }
    co_return std::nullopt;
}

QCoro::Task<YouTubeContent> VideoTranscripts::fetchYouTubeContent(QString videoId)
{
    log(QStringLiteral("Fetching transcript client-side for video: ") + videoId);
    const VideoSiteRequest watchPage = watchPageRequest(address(QStringLiteral("/watch?v=") + videoId));
    // Calls the fetcher directly, not through fetchLogged(): without the watch page there is
    // nothing to go on with, so a transport error reaches the caller.
    const VideoSiteReply reply = co_await m_fetcher.fetch(watchPage);
    if (!reply.status)
        throw LinkFetchError::unavailable(QStringLiteral("Invalid response"));
    log(QStringLiteral("HTTP status: %1").arg(*reply.status));
    // Tested before the general status check, which would otherwise report 429 as a plain HTTP
    // error.
    if (*reply.status == 429)
        throw LinkFetchError::unavailable(QStringLiteral("YouTube rate limited - please try again later"));
    if (*reply.status != 200)
        throw LinkFetchError::unavailable(QStringLiteral("HTTP error: %1").arg(*reply.status));
    const std::optional<QString> page = utf8(reply.body);
    if (!page)
        throw LinkFetchError::unavailable(QStringLiteral("Failed to decode response"));
    // Ends here for a private video, before the caption requests that would finish with the less
    // exact "no captions" error.
    if (VideoPage::isPrivate(*page))
        throw LinkFetchError::privateVideo();
    const VideoPageMetadata metadata = VideoPage::metadata(*page);

    QString transcript = co_await fetchCaptionTrack(*page);
    // The first way has run above, and the loop tries ways 2 to 5 only while the text is empty. A
    // text that isn't empty stops the search, even one the length check below then turns down.
    for (int way = 2; way <= 5 && transcript.isEmpty(); ++way) {
        switch (way) {
        case 2:
            log(QStringLiteral("Trying innertube API fallback"));
            transcript = co_await fetchInnertubeTranscript(videoId);
            break;
        case 3:
            log(QStringLiteral("Trying to extract transcript from page data"));
            // This way needs no request: it searches the page already at hand.
            transcript = CaptionText::extractTranscriptFromPageData(*page, captionLog);
            break;
        case 4:
            log(QStringLiteral("Trying get_transcript endpoint"));
            transcript = co_await fetchGetTranscript(*page);
            break;
        case 5:
            log(QStringLiteral("Trying timedtext API fallback"));
            transcript = co_await fetchTimedtextTranscript(videoId);
            break;
        }
    }
    // A text of exactly the limit still counts as no captions.
    if (characters(transcript) <= shortTranscriptLimit) {
        log(QStringLiteral("No captions found"));
        throw LinkFetchError::noCaptions();
    }
    log(QStringLiteral("Successfully extracted %1 chars of transcript").arg(characters(transcript)));
    co_return YouTubeContent{metadata.title, metadata.channelName, metadata.publishDate, transcript, videoId};
}

QCoro::Task<QString> VideoTranscripts::fetchCaptionTrack(QString page)
{
    const std::optional<QJsonObject> player = VideoPage::playerResponse(page);
    if (!player)
        co_return QString();
    // No list and an empty list both end this way, but only an empty one leaves its count in the
    // log.
    const std::optional<QList<QJsonObject>> tracks = CaptionText::captionTracks(*player);
    if (!tracks)
        co_return QString();
    log(QStringLiteral("Found %1 caption tracks").arg(tracks->size()));
    if (tracks->isEmpty())
        co_return QString();
    const QJsonValue baseUrl = CaptionText::preferredCaptionTrack(*tracks).value(QLatin1String("baseUrl"));
    // A missing key gives an undefined value, which fails this test just as a value of another
    // type does.
    if (!baseUrl.isString())
        co_return QString();
    const QString captionUrl = VideoPage::captionAddress(baseUrl.toString(), QStringLiteral("srv3"), true);
    log(QStringLiteral("Caption URL: ") + captionUrl);
    // Strict mode leaves a malformed address invalid instead of repairing it, and
    // isCaptionAddress() refuses invalid addresses.
    const QUrl url(captionUrl, QUrl::StrictMode);
    if (!m_site.isCaptionAddress(url)) {
        log(QStringLiteral("Invalid caption URL"));
        co_return QString();
    }
    const VideoSiteRequest request = shortRequest(url);
    const std::optional<VideoSiteReply> reply = co_await fetchLogged(request, QStringLiteral("Caption fetch error: "));
    if (!reply)
        co_return QString();
    // The status is only logged; whether the way succeeds depends on what the body parses to.
    if (reply->status)
        log(QStringLiteral("Caption fetch status: %1").arg(*reply->status));
    const std::optional<QString> body = utf8(reply->body);
    if (!body) {
        log(QStringLiteral("Failed to decode caption data as UTF-8"));
        co_return QString();
    }
    log(QStringLiteral("Caption XML length: %1, starts with: %2")
            .arg(characters(*body))
            .arg(firstCharacters(*body, 300)));
    QString text = CaptionText::parseCaptionXML(*body, captionLog);
    log(QStringLiteral("Parsed transcript length: %1").arg(characters(text)));
    // Only a wholly empty body is worth asking for again in the other format. A body that has
    // content but parses to nothing leaves the text empty, and the next way takes over.
    if (text.isEmpty() && body->isEmpty())
        text = co_await fetchJson3Retry(captionUrl);
    co_return text;
}

QCoro::Task<QString> VideoTranscripts::fetchJson3Retry(QString captionUrl)
{
    // Relies on the "srv3" that fetchCaptionTrack() appends. An address that came with another
    // format of its own is left unchanged.
    captionUrl.replace(QStringLiteral("&fmt=srv3"), QStringLiteral("&fmt=json3"));
    log(QStringLiteral("Trying json3 format..."));
    const QUrl url(captionUrl, QUrl::StrictMode);
    if (!m_site.isCaptionAddress(url))
        co_return QString();
    const VideoSiteRequest request = shortRequest(url);
    const std::optional<VideoSiteReply> reply = co_await fetchLogged(request, QStringLiteral("Caption fetch error: "));
    if (!reply)
        co_return QString();
    const std::optional<QString> body = utf8(reply->body);
    if (!body)
        co_return QString();
    log(QStringLiteral("json3 response length: %1").arg(characters(*body)));
    co_return CaptionText::parseJSON3Captions(*body);
}

// Finds a player key, asks the player API for the video's tracks with it and downloads the
// preferred one. Each step that fails returns an empty text, so the caller simply moves on to the
// next way.
QCoro::Task<QString> VideoTranscripts::fetchInnertubeTranscript(QString videoId)
{
    std::optional<QString> found;
    try {
        // Fetches the watch page anew, this time without the language and accept headers. A
        // transport error or a page that isn't UTF-8 leaves the key unset, and the configured one
        // gets its turn below.
        const VideoSiteRequest keyPage = fullRequest(address(QStringLiteral("/watch?v=") + videoId));
        const VideoSiteReply page = co_await m_fetcher.fetch(keyPage);
        if (const std::optional<QString> text = utf8(page.body))
            found = VideoPage::playerKey(*text);
    } catch (const VideoTransportError &error) {
        log(QStringLiteral("Failed to fetch page for API key: ") + error.message());
    }
    QString key;
    if (found) {
        key = *found;
        // The line records only that a key was found, not the key.
        log(QStringLiteral("Found innertube API key: "));
    } else if (!m_site.defaultPlayerKey.isEmpty()) {
        key = m_site.defaultPlayerKey;
        log(QStringLiteral("Using default API key"));
    } else {
        // No key is built in: a deployment that sets none has only the keys the pages name.
        log(QStringLiteral("No player API key on the page and none configured; skipping the innertube API"));
        co_return QString();
    }
    const QByteArray body = QJsonDocument(VideoPage::playerRequestBody(videoId)).toJson(QJsonDocument::Compact);
    VideoSiteRequest player = shortRequest(address(QStringLiteral("/youtubei/v1/player?key=") + key));
    player.headers.append(Header("Content-Type", "application/json"));
    player.headers.append(Header("Origin", m_site.baseAddress.toString(QUrl::StripTrailingSlash).toUtf8()));
    player.postBody = body;
    const std::optional<VideoSiteReply> reply = co_await fetchLogged(player, QStringLiteral("Innertube API error: "));
    if (!reply)
        co_return QString();
    if (reply->status)
        log(QStringLiteral("Innertube player API status: %1").arg(*reply->status));
    // Unparsable input gives a null document, which isn't an object, so broken JSON and JSON of
    // another kind both end here.
    const QJsonDocument json = QJsonDocument::fromJson(reply->body);
    if (!json.isObject()) {
        log(QStringLiteral("Failed to parse innertube response"));
        co_return QString();
    }
    const std::optional<QList<QJsonObject>> tracks = CaptionText::captionTracks(json.object());
    if (!tracks) {
        log(QStringLiteral("No caption tracks in innertube response"));
        co_return QString();
    }
    log(QStringLiteral("Innertube found %1 caption tracks").arg(tracks->size()));
    // An empty list is turned into a null value, so it shares the branch below with a missing
    // address, and preferredCaptionTrack() isn't called without tracks.
    const QJsonValue baseUrl =
        tracks->isEmpty() ? QJsonValue() : CaptionText::preferredCaptionTrack(*tracks).value(QLatin1String("baseUrl"));
    if (!baseUrl.isString()) {
        log(QStringLiteral("No valid caption URL found"));
        co_return QString();
    }
    // The format is appended only when the address names none, so the answer may still be XML;
    // that is why the body is examined below.
    const QString captionUrl = VideoPage::captionAddress(baseUrl.toString(), QStringLiteral("json3"), false);
    log(QStringLiteral("Innertube caption URL: ") + firstCharacters(captionUrl, 80) + QStringLiteral("..."));
    const QUrl url(captionUrl, QUrl::StrictMode);
    if (!m_site.isCaptionAddress(url))
        co_return QString();
    const VideoSiteRequest captionRequest = shortRequest(url);
    const std::optional<VideoSiteReply> captions =
        co_await fetchLogged(captionRequest, QStringLiteral("Innertube API error: "));
    if (!captions)
        co_return QString();
    if (captions->status)
        log(QStringLiteral("Innertube caption fetch status: %1").arg(*captions->status));
    const std::optional<QString> text = utf8(captions->body);
    if (!text)
        co_return QString();
    log(QStringLiteral("Innertube caption response length: %1").arg(characters(*text)));
    // The markers don't overlap: "<timedtext" doesn't contain "<text", so each form needs its own
    // test.
    const bool json3 = text->contains(json3Marker);
    const bool timedtext = text->contains(QLatin1String("<timedtext"));
    const bool textElement = text->contains(QLatin1String("<text"));
    log(QStringLiteral("Caption format detection: events=%1, timedtext=%2, text=%3")
            .arg(boolText(json3), boolText(timedtext), boolText(textElement)));
    // The json3 marker is tested first and wins over any XML marker in the same body.
    if (json3) {
        const QString parsed = CaptionText::parseJSON3Captions(*text);
        log(QStringLiteral("Parsed json3: %1 chars").arg(characters(parsed)));
        co_return parsed;
    }
    if (timedtext || textElement || text->contains(QLatin1String("<transcript"))) {
        const QString parsed = CaptionText::parseCaptionXML(*text, captionLog);
        log(QStringLiteral("Parsed XML: %1 chars").arg(characters(parsed)));
        co_return parsed;
    }
    log(QStringLiteral("Unknown caption format, first 200 chars: ") + firstCharacters(*text, 200));
    co_return QString();
}

// Reads the page's player response again, as fetchCaptionTrack() does, but takes the first track
// instead of the preferred one, asks for json3 and sends a referer. This can yield text where the
// first way got none.
QCoro::Task<QString> VideoTranscripts::fetchGetTranscript(QString page)
{
    // playerResponse() would return none here too; the separate test lets the log tell a missing
    // response from an unreadable one.
    if (!VideoPage::hasPlayerResponse(page)) {
        log(QStringLiteral("No ytInitialPlayerResponse for get_transcript"));
        co_return QString();
    }
    const std::optional<QJsonObject> player = VideoPage::playerResponse(page);
    if (!player) {
        log(QStringLiteral("Failed to parse player response for get_transcript"));
        co_return QString();
    }
    const std::optional<QList<QJsonObject>> tracks = CaptionText::captionTracks(*player);
    if (!tracks || tracks->isEmpty()) {
        log(QStringLiteral("No caption tracks for get_transcript"));
        co_return QString();
    }
    const QJsonValue baseUrl = tracks->first().value(QLatin1String("baseUrl"));
    if (!baseUrl.isString())
        co_return QString();
    const QString captionUrl = VideoPage::captionAddress(baseUrl.toString(), QStringLiteral("json3"), false);
    log(QStringLiteral("get_transcript using baseUrl: ") + firstCharacters(captionUrl, 60) + QStringLiteral("..."));
    const QUrl url(captionUrl, QUrl::StrictMode);
    if (!m_site.isCaptionAddress(url))
        co_return QString();
    VideoSiteRequest request = shortRequest(url);
    request.headers.append(Header("Referer", m_site.baseAddress.toString(QUrl::StripTrailingSlash).toUtf8()));
    request.headers.append(Header("Accept", "application/json"));
    const std::optional<VideoSiteReply> reply = co_await fetchLogged(request, QStringLiteral("get_transcript error: "));
    if (!reply)
        co_return QString();
    if (reply->status)
        log(QStringLiteral("get_transcript status: %1").arg(*reply->status));
    const std::optional<QString> text = utf8(reply->body);
    if (!text)
        co_return QString();
    log(QStringLiteral("get_transcript response length: %1").arg(characters(*text)));
    // The address may have kept a format of its own, so XML is accepted as well; a body with
    // neither marker gives an empty text.
    if (text->contains(json3Marker))
        co_return CaptionText::parseJSON3Captions(*text);
    if (text->contains(QLatin1String("<text")))
        co_return CaptionText::parseCaptionXML(*text, captionLog);
    co_return QString();
}

// The last way needs only the video id: it asks for English captions directly, without a track
// list. The address is built on the configured base and not read from a reply, so it isn't put
// through isCaptionAddress().
QCoro::Task<QString> VideoTranscripts::fetchTimedtextTranscript(QString videoId)
{
    const VideoSiteRequest request =
        shortRequest(address(QStringLiteral("/api/timedtext?v=") + videoId + QStringLiteral("&lang=en&fmt=srv3")));
    const std::optional<VideoSiteReply> reply = co_await fetchLogged(request, QStringLiteral("Timedtext API error: "));
    if (!reply)
        co_return QString();
    if (reply->status)
        log(QStringLiteral("Timedtext API status: %1").arg(*reply->status));
    const std::optional<QString> text = utf8(reply->body);
    if (!text)
        co_return QString();
    const bool hasText = text->contains(QLatin1String("<text"));
    log(QStringLiteral("Timedtext response length: %1, contains <text>: %2")
            .arg(characters(*text))
            .arg(boolText(hasText)));
    // An answer without a text element, such as an empty body, ends here without being parsed.
    if (!hasText)
        co_return QString();
    const QString parsed = CaptionText::parseCaptionXML(*text, captionLog);
    log(QStringLiteral("Timedtext parsed length: %1").arg(characters(parsed)));
    co_return parsed;
}
