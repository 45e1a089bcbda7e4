/*
 * Produces notes or a citation from a link. Both takeNotes and cite first ask videoIdOf which path
 * applies: a video goes through the transcript retrieval, anything else through a backend action
 * whose answer is checked and converted here. Notes then need one more request, to the language
 * model, while a citation is formatted locally. The gateways must be set with configure
 * beforehand, or the calls that need them throw notAuthenticated; citing a video needs neither.
 */
#include "app/import-export/LinkService.h"

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexService.h"
#include "app/import-export/LinkDates.h"
#include "app/import-export/LinkFetchError.h"
#include "app/import-export/VideoSiteFetcher.h"
#include "app/llm/GroqService.h"
#include "platform/Graphemes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Ends in an open "Source URL: " because notesPrompt appends the address directly, followed by the
// title and the content.
const QString notesInstruction =
    QStringLiteral("You are taking notes on the following content.\n"
                   "\n"
                   "FORMATTING RULES (follow exactly):\n"
                   "- DO NOT include a title or heading at the start\n"
                   "- Start directly with the notes content\n"
                   "- Use \"-\" (dash) for bullet points, NEVER use \"*\" (asterisk)\n"
                   "- Keep a brief intro sentence if helpful, then bullet points\n"
                   "- End with a source reference line in format: \u2014 [Title](url)\n"
                   "\n"
                   "CONTENT GUIDELINES:\n"
                   "- Assess the depth and richness of the source material\n"
                   "- Take notes proportional to the content's substance\n"
                   "- If brief content, keep notes concise (3-5 bullets)\n"
                   "- If rich content, take comprehensive notes (as many bullets as needed)\n"
                   "- Focus on capturing what's genuinely worth noting\n"
                   "\n"
                   "Source URL: ");

// Gives none for a missing key, a null or any other non-string value; an empty string still counts
// as present.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

WebContent webContentOf(const QJsonObject &answer)
{
    // The type is tested first because toBool() turns a missing or non-boolean value into false,
    // which would pass a malformed answer off as a reported failure.
    if (!answer.value(QLatin1String("success")).isBool())
        throw LinkFetchError::unavailable(QStringLiteral("Invalid response from server"));
    if (!answer.value(QLatin1String("success")).toBool()) {
        const QString error = answer.value(QLatin1String("error")).toString();
        if (error == QLatin1String("paywall"))
            throw LinkFetchError::paywall();
        if (error == QLatin1String("not_found"))
            throw LinkFetchError::notFound();
        if (error == QLatin1String("forbidden"))
            throw LinkFetchError::forbidden();
        // Any other error code ends here, with the server's own message when it sent one.
        throw LinkFetchError::unavailable(
            optionalText(answer, "message").value_or(QStringLiteral("Unable to access this URL")));
    }
    const std::optional<QString> title = optionalText(answer, "title");
    const std::optional<QString> content = optionalText(answer, "content");
    const std::optional<QString> url = optionalText(answer, "url");
    // These three are required, though they may be empty strings. Author, date and site name may
    // be absent, and an unreadable date is simply dropped.
    if (!title || !content || !url)
        throw LinkFetchError::unavailable(QStringLiteral("Invalid response from server"));
    return {*title,
            optionalText(answer, "author"),
            LinkDates::parseDate(optionalText(answer, "publishDate")),
            optionalText(answer, "siteName"),
            *content,
            *url};
}

} // namespace

LinkService::LinkService(QObject *parent) : LinkService(VideoSite::configured(), nullptr, parent)
{
}

// The order of the members matters: m_fetcher reads the addresses from site before m_videos moves
// it away, and m_videos is handed *m_fetcher, which must already exist. m_site keeps its own copy
// for recognising links.
LinkService::LinkService(VideoSite site, std::shared_ptr<VideoSiteFetcher> fetcher, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_fetcher(fetcher ? std::move(fetcher)
                        : std::make_shared<NetworkVideoSiteFetcher>(site.baseAddress, site.mainDomain))
    , m_videos(std::move(site), *m_fetcher)
{
}

LinkService::~LinkService() = default;

ConvexService *LinkService::convexService() const
{
    return m_convexService;
}

// Each signal is sent only when its pointer really changes, and after the new value is stored, so
// a handler reads the new gateway.
void LinkService::configure(ConvexService *convexService, GroqService *groqService)
{
    if (m_convexService != convexService) {
        m_convexService = convexService;
        Q_EMIT convexServiceChanged();
    }
    if (m_groqService != groqService) {
        m_groqService = groqService;
        Q_EMIT groqServiceChanged();
    }
}

// None from either step sends the link down the web page path in takeNotes and cite.
std::optional<QString> LinkService::videoIdOf(const QString &url) const
{
    if (!m_site.isVideoLink(url))
        return std::nullopt;
    return m_site.extractVideoID(url);
}

QCoro::Task<WebContent> LinkService::fetchWebContent(QString url)
{
    // A local copy keeps this request on the gateway it started with, even if configure sets
    // another one while it waits.
    GatewayPointer convex = m_convexService;
    if (!convex)
        throw LinkFetchError::notAuthenticated();
    co_await convex->ensureAuthenticated();
    // Tested again because the gateway is held weakly and may have been destroyed during the wait.
    if (!convex)
        throw LinkFetchError::notAuthenticated();
    ConvexArguments args;
    args.insert(QStringLiteral("url"), url);
    // The shared pointer keeps the client alive until the action has answered, whatever happens to
    // the gateway meanwhile.
    const std::shared_ptr<BackendClient> client = convex->activeClient();
    const QJsonValue answer = co_await client->action(QStringLiteral("links:fetchContent"), convexEncodableArgs(args));
    // An answer that is not an object becomes an empty one here, which webContentOf rejects as an
    // invalid response.
    co_return webContentOf(answer.toObject());
}

QCoro::Task<YouTubeContent> LinkService::fetchYouTubeContent(QString videoId)
{
    co_return co_await m_videos.fetchYouTubeContent(std::move(videoId));
}

// Only the content is limited, to its first 30000 graphemes; address and title are added in full.
// Cutting at a grapheme boundary avoids splitting a character.
QString LinkService::notesPrompt(const QString &content, const QString &url, const QString &title)
{
    return notesInstruction + url + QStringLiteral("\nSource Title: ") + title + QStringLiteral("\n\nContent:\n")
           + content.left(Graphemes::advance(content, 0, maxNotesContent));
}

QCoro::Task<QString> LinkService::generateNotes(QString content, QString url, QString title)
{
    // One test is enough here, as the pointer is not used again after the request is awaited.
    QPointer<GroqService> groq = m_groqService;
    if (!groq)
        throw LinkFetchError::notAuthenticated();
    const QJsonArray messages{
        QJsonObject{
            {QStringLiteral("role"), QStringLiteral("system")},
            {QStringLiteral("content"),
             QStringLiteral("You are a helpful note-taking assistant. Return only the notes in markdown format.")}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), notesPrompt(content, url, title)}}};
    const QJsonObject reply = co_await groq->chat(messages);
    const QJsonValue notes = reply.value(QLatin1String("content"));
    if (!notes.isString())
        throw LinkFetchError::unavailable(QStringLiteral("Failed to generate notes"));
    co_return notes.toString();
}

QCoro::Task<QString> LinkService::takeNotes(QString url)
{
    if (const std::optional<QString> videoId = videoIdOf(url)) {
        const YouTubeContent video = co_await fetchYouTubeContent(*videoId);
        // The model gets the site's canonical address instead of the link as typed, so the source
        // line does not depend on the form of the link.
        co_return co_await generateNotes(video.transcript, m_site.canonicalWatchAddress(*videoId), video.title);
    }
    const WebContent page = co_await fetchWebContent(url);
    // Uses the address from the backend's answer, which may differ from the one requested.
    co_return co_await generateNotes(page.content, page.url, page.title);
}

QCoro::Task<QString> LinkService::cite(QString url, CitationFormat style)
{
    if (const std::optional<QString> videoId = videoIdOf(url)) {
        const YouTubeContent video = co_await fetchYouTubeContent(*videoId);
        // A video has no author or site name to cite, so both stay empty and the channel name
        // fills the last field, which a web page leaves empty. The current time serves as the
        // access date.
        co_return CitationFormats::format(style, SourceMetadata{video.title, std::nullopt, video.publishDate,
                                                                std::nullopt, m_site.canonicalWatchAddress(*videoId),
                                                                QDateTime::currentDateTime(), video.channelName});
    }
    const WebContent page = co_await fetchWebContent(url);
    co_return CitationFormats::format(style, SourceMetadata{page.title, page.author, page.publishDate, page.siteName,
                                                            page.url, QDateTime::currentDateTime(), std::nullopt});
}
