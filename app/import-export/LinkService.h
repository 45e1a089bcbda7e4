#pragma once

#include "app/backend/GatewayPointer.h"
#include "app/import-export/CitationFormat.h"
#include "app/import-export/VideoSite.h"
#include "app/import-export/VideoTranscripts.h"
#include "app/llm/GroqService.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ConvexService;
class VideoSiteFetcher;

/// A fetched web page, as the backend read it.
struct WebContent
{
    QString title;
    std::optional<QString> author;
    std::optional<PublishDate> publishDate;
    std::optional<QString> siteName;
    QString content;
    QString url;
};

/// Turns a link into content the user keeps: markdown notes on the linked page or video, or one line of
/// citation. Web pages are read by the backend ("links:fetchContent"); video links go to the video site
/// directly (VideoTranscripts). Failures are LinkFetchError or the gateways' own errors, unchanged. Main
/// thread only; several requests may run at once.
class LinkService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_PROPERTY(ConvexService *convexService READ convexService NOTIFY convexServiceChanged)
    Q_PROPERTY(GroqService *groqService READ groqService NOTIFY groqServiceChanged)

public:
    /// At most this many characters of page text or transcript go to the model.
    static constexpr qsizetype maxNotesContent = 30000;

    /// A service for the configured video site (VideoSite::configured()), reached over the network.
    explicit LinkService(QObject *parent = nullptr);
    /// A service whose video requests go to the fetcher (tests); without one, over the network.
    LinkService(VideoSite site, std::shared_ptr<VideoSiteFetcher> fetcher, QObject *parent = nullptr);
    ~LinkService() override;

    ConvexService *convexService() const;
    GroqService *groqService() const { return m_groqService; }
    /// Keeps both gateways weakly.
    void configure(ConvexService *convexService, GroqService *groqService);

    QCoro::Task<WebContent> fetchWebContent(QString url);
    QCoro::Task<YouTubeContent> fetchYouTubeContent(QString videoId);
    QCoro::Task<QString> generateNotes(QString content, QString url, QString title);
    /// Markdown notes on the page or video, ending in its source line.
    QCoro::Task<QString> takeNotes(QString url);
    /// The citation of the page or video in the style.
    QCoro::Task<QString> cite(QString url, CitationFormat style);

    /// The user message of a notes request.
    static QString notesPrompt(const QString &content, const QString &url, const QString &title);
    /// The video id when the link is a video link of the site, else none (a web page).
    std::optional<QString> videoIdOf(const QString &url) const;

Q_SIGNALS:
    void convexServiceChanged();
    void groqServiceChanged();

private:
    VideoSite m_site;
    std::shared_ptr<VideoSiteFetcher> m_fetcher;
    VideoTranscripts m_videos;
    GatewayPointer m_convexService;
    QPointer<GroqService> m_groqService;
};
