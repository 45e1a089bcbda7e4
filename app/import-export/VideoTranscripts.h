#pragma once

#include "app/import-export/SourceMetadata.h"
#include "app/import-export/VideoSite.h"
#include "app/import-export/VideoSiteFetcher.h"

#include <QString>

#include <qcoro/qcorotask.h>

/// A fetched video: its watch page's metadata and the first transcript one of the five ways gave.
struct YouTubeContent
{
    QString title;
    QString channelName;
    std::optional<PublishDate> publishDate;
    QString transcript;
    QString videoId;
};

/// Gets a video's transcript from the video site itself, trying five ways in turn (the caption track the
/// watch page names, the player API, the page's own cue data, the page's first track as json3, the
/// timedtext endpoint) until one gives any text; requests go one at a time, at most eight per video. Progress
/// goes to the log ("[YouTube] …").
class VideoTranscripts
{
public:
    /// A transcript is taken with more than this many characters.
    static constexpr qsizetype shortTranscriptLimit = 49;

    VideoTranscripts(VideoSite site, VideoSiteFetcher &fetcher);

    /// The video's content. Throws LinkFetchError (unavailable, privateVideo, noCaptions) or, when the watch
    /// page got no answer, VideoTransportError.
    QCoro::Task<YouTubeContent> fetchYouTubeContent(QString videoId);

    /// The other ways; each gives an empty text on any failure.
    QCoro::Task<QString> fetchInnertubeTranscript(QString videoId);
    QCoro::Task<QString> fetchGetTranscript(QString page);
    QCoro::Task<QString> fetchTimedtextTranscript(QString videoId);

private:
    QCoro::Task<QString> fetchCaptionTrack(QString page);
    QCoro::Task<QString> fetchJson3Retry(QString captionUrl);
    /// The reply, or none after logging the transport error with the prefix.
    QCoro::Task<std::optional<VideoSiteReply>> fetchLogged(VideoSiteRequest request, QString errorPrefix);
    QUrl address(const QString &pathAndQuery) const;

    VideoSite m_site;
    VideoSiteFetcher &m_fetcher;
};
