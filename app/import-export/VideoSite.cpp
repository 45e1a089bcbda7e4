/*
 * Recognises the video site's links and reads what its watch pages embed as script text. The
 * site's addresses come from the settings, and the link tests and the check of caption addresses
 * are built from them, so a local site works the same way. The page functions hold no state: they
 * search the raw page with patterns, and only the player response is cut out and parsed as JSON.
 * Values taken by pattern therefore still carry their JSON escapes, which each caller undoes as
 * far as it needs.
 */
#include "app/import-export/VideoSite.h"

#include "app/import-export/CaptionText.h"
#include "app/import-export/LinkDates.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Gives group 1 of the first match, so a pattern passed here needs a capturing group.
std::optional<QString> firstCapture(const QString &text, const QRegularExpression &pattern)
{
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

/// The value of "key":"value" in a page; an escaped quote inside the value belongs to it.
std::optional<QString> pageValue(const QString &page, const QString &key)
{
    // The value ends at the first quote without a backslash: from "title":"A \"B\" C" it takes A
    // \"B\" C, backslashes included. An empty value doesn't match, so the search goes on to the
    // next place with the same key.
    return firstCapture(page,
                        QRegularExpression(QLatin1Char('"') + key + QStringLiteral(R"re(":"((?:[^"\\]|\\.)+)")re")));
}

} // namespace

VideoSite VideoSite::configured()
{
    const UserDefaults &defaults = UserDefaults::standard();
    VideoSite site;
    // A blank setting counts as unset and leaves the member's default in place.
    if (const QString base = defaults.stringValue(QStringLiteral("videoSiteBaseUrl")).trimmed(); !base.isEmpty())
        site.baseAddress = QUrl(base);
    if (const QString domain = defaults.stringValue(QStringLiteral("videoSiteDomain")).trimmed(); !domain.isEmpty())
        site.mainDomain = domain;
    if (const QString domain = defaults.stringValue(QStringLiteral("videoSiteShortDomain")).trimmed();
        !domain.isEmpty())
        site.shortDomain = domain;
    site.defaultPlayerKey = defaults.stringValue(QStringLiteral("videoSitePlayerKey")).trimmed();
    return site;
}

// Looks for the pieces anywhere in the link and checks no id. A "/v/" link passes here although
// extractVideoID() has no pattern for it, so a true result doesn't promise an id.
bool VideoSite::isVideoLink(const QString &link) const
{
    const QStringList pieces{mainDomain + QStringLiteral("/watch?v="), shortDomain + QLatin1Char('/'),
                             mainDomain + QStringLiteral("/embed/"), mainDomain + QStringLiteral("/v/")};
    for (const QString &piece : pieces)
        if (link.contains(piece, Qt::CaseInsensitive))
            return true;
    return false;
}

std::optional<QString> VideoSite::extractVideoID(const QString &link) const
{
    // Nothing is required after the 11 characters, so a longer run gives its first 11. In the
    // watch pattern other parameters may stand before the id: "/watch?list=x&v=abcdefghijk&t=5"
    // gives "abcdefghijk".
    const QString id = QStringLiteral("([a-zA-Z0-9_-]{11})");
    // The domains are escaped because their dots would otherwise match any character.
    const QStringList patterns{QRegularExpression::escape(mainDomain) + QStringLiteral(R"(/watch\?.*v=)") + id,
                               QRegularExpression::escape(shortDomain) + QLatin1Char('/') + id,
                               QRegularExpression::escape(mainDomain) + QStringLiteral("/embed/") + id};
    for (const QString &pattern : patterns)
        if (const auto found = firstCapture(link, QRegularExpression(pattern)))
            return found;
    return std::nullopt;
}

QString VideoSite::canonicalWatchAddress(const QString &videoId) const
{
    return QStringLiteral("https://") + mainDomain + QStringLiteral("/watch?v=") + videoId;
}

bool VideoSite::isCaptionAddress(const QUrl &url) const
{
    // The scheme has to equal that of the base address: https by default, but http when the
    // settings name a local http site.
    if (!url.isValid() || url.scheme() != baseAddress.scheme())
        return false;
    const QString host = url.host().toLower();
    const QStringList domains{baseAddress.host().toLower(), mainDomain.toLower(), shortDomain.toLower()};
    for (const QString &domain : domains)
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    return false;
}

VideoPageMetadata VideoPage::metadata(const QString &page)
{
    VideoPageMetadata data;
    // The fallback is chosen before the escapes are undone. Just the escaped ampersand and quote
    // are replaced; other escapes stay as the page wrote them.
    data.title = pageValue(page, QStringLiteral("title"))
                     .value_or(QStringLiteral("Untitled Video"))
                     .replace(QStringLiteral("\\u0026"), QStringLiteral("&"))
                     .replace(QStringLiteral("\\\""), QStringLiteral("\""));
    data.channelName = pageValue(page, QStringLiteral("ownerChannelName"))
                           .value_or(QStringLiteral("Unknown Channel"))
                           .replace(QStringLiteral("\\u0026"), QStringLiteral("&"));
    data.publishDate = LinkDates::parseDate(pageValue(page, QStringLiteral("publishDate")));
    return data;
}

namespace {
const QRegularExpression &playerResponseStart()
{
    // The pattern ends with the opening brace, and playerResponse() relies on that to find where
    // the object starts.
    static const QRegularExpression start(QStringLiteral(R"(ytInitialPlayerResponse\s*=\s*\{)"));
    return start;
}
} // namespace

bool VideoPage::hasPlayerResponse(const QString &page)
{
    return playerResponseStart().match(page).hasMatch();
}

std::optional<QJsonObject> VideoPage::playerResponse(const QString &page)
{
    const QRegularExpressionMatch match = playerResponseStart().match(page);
    if (!match.hasMatch())
        return std::nullopt;
    // The end of the match lies just past the brace, so one less is the brace itself. The object
    // has to be cut out first because the JSON parser refuses input with script text after it.
    const QString object = CaptionText::extractBalancedObject(page, match.capturedEnd() - 1);
    const QJsonDocument json = QJsonDocument::fromJson(object.toUtf8());
    if (!json.isObject())
        return std::nullopt;
    return json.object();
}

bool VideoPage::isPrivate(const QString &page)
{
    return page.contains(QLatin1String("Video unavailable")) || page.contains(QLatin1String("This video is private"));
}

QString VideoPage::captionAddress(QString baseUrl, const QString &format, bool slashes)
{
    baseUrl.replace(QStringLiteral("\\u0026"), QStringLiteral("&"));
    if (slashes)
        baseUrl.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    if (!baseUrl.contains(QLatin1String("&fmt=")))
        baseUrl += QStringLiteral("&fmt=") + format;
    return baseUrl;
}

std::optional<QString> VideoPage::playerKey(const QString &page)
{
    static const QRegularExpression key(QStringLiteral(R"re("INNERTUBE_API_KEY":\s*"([a-zA-Z0-9_-]+)")re"));
    return firstCapture(page, key);
}

QJsonObject VideoPage::playerRequestBody(const QString &videoId)
{
    const QJsonObject client{{QStringLiteral("clientName"), QStringLiteral("ANDROID")},
                             {QStringLiteral("clientVersion"), QStringLiteral("20.10.38")}};
    return {{QStringLiteral("context"), QJsonObject{{QStringLiteral("client"), client}}},
            {QStringLiteral("videoId"), videoId}};
}
