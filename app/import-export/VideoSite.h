#pragma once

#include "app/import-export/SourceMetadata.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// Where the video site is reached: its public addresses (settings, so tests can point them at a local
/// fake) and the player key used when its watch page names none (supplied by the deployment; none is built in).
struct VideoSite
{
    /// The https origin of the site ("https://www.youtube.com").
    QUrl baseAddress = QUrl(QStringLiteral("https://www.youtube.com"));
    QString mainDomain = QStringLiteral("youtube.com");
    QString shortDomain = QStringLiteral("youtu.be");
    /// Used when the watch page names no key; empty: a page without a key skips the player-API way.
    QString defaultPlayerKey;

    /// The site as the settings name it ("videoSiteBaseUrl", "videoSiteDomain", "videoSiteShortDomain",
    /// "videoSitePlayerKey"), each defaulting to the site's public address (and no key).
    static VideoSite configured();

    /// Whether the link is one of the site's video links (watch, short, embed or "/v/" links; any case).
    bool isVideoLink(const QString &link) const;
    /// The 11-character id of a watch, short or embed link (case-sensitive), or none.
    std::optional<QString> extractVideoID(const QString &link) const;
    /// "https://" + main domain + "/watch?v=" + id.
    QString canonicalWatchAddress(const QString &videoId) const;
    /// Whether a caption address given by the site itself may be fetched: https on the site's domains.
    bool isCaptionAddress(const QUrl &url) const;
};

/// The metadata a watch page carries.
struct VideoPageMetadata
{
    QString title;
    QString channelName;
    std::optional<PublishDate> publishDate;
};

namespace VideoPage {
/// The title ("Untitled Video"), owner channel ("Unknown Channel") and publish date of a watch page.
VideoPageMetadata metadata(const QString &page);
/// Whether the page has the start of an embedded player response ("ytInitialPlayerResponse = {").
bool hasPlayerResponse(const QString &page);
/// The player response embedded in a watch page ("ytInitialPlayerResponse = {…}"), or none.
std::optional<QJsonObject> playerResponse(const QString &page);
/// Whether the page says the video is private or unavailable.
bool isPrivate(const QString &page);
/// A caption base address with its escapes undone ("\u0026" → "&", and "\/" → "/" when slashes is set) and the
/// format appended when it names none.
QString captionAddress(QString baseUrl, const QString &format, bool slashes);
/// The player key a watch page names (INNERTUBE_API_KEY), or none.
std::optional<QString> playerKey(const QString &page);
/// The body of a player request for the video.
QJsonObject playerRequestBody(const QString &videoId);
} // namespace VideoPage
