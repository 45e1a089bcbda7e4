#pragma once

#include "server/FetchPool.h"
#include "server/PageReader.h"
#include "server/ReadablePage.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class BackendCore;
class LlmQuota;

/// The limits of the pages the backend fetches for "links:fetchContent". The standalone server lifts the
/// address rule with --fetch-allow-private, the embedded one with the setting "linkFetchAllowPrivate".
struct LinkFetchSettings
{
    /// Lets the fetcher reach loopback, private and other non-public addresses (a backend on a private network,
    /// tests).
    bool allowPrivateAddresses = false;
    /// Addresses taken besides the public ones (a known host on a private network).
    QList<QHostAddress> alsoAllowed = {};
    int maxRedirects = 5;
    std::chrono::milliseconds timeout{15000};
    /// A page must arrive at least this fast: one slower for lowSpeedTime on end (a page dripped in to hold a fetch
    /// thread) is cut, as a page past the timeout is.
    long minBytesPerSecond = 2048;
    std::chrono::seconds lowSpeedTime{5};
    /// Of the decoded body, counted as it arrives.
    qint64 maxBodyBytes = 5 * 1024 * 1024;
    /// Fetches per user and UTC day.
    int dailyLimit = 500;
    /// The fetch threads, the fetches each user has in flight and those that may wait.
    FetchPool::Limits pool = {};
    /// The most a page may hold, and its parse take, before it is refused ("too_complex"); how many are read at once.
    ReadLimits page = {};
};

/// Fetches web pages for users and reads them (ReadablePages): http(s) only, on a FetchPool of its own, each
/// connection's address checked where it is made (so after redirects and DNS answers too). One per backend.
class LinkFetcher : public QObject
{
    Q_OBJECT
public:
    /// The backend's fetcher, made with the default settings on first use.
    static LinkFetcher &of(BackendCore &core);
    /// Sets the backend's fetcher's settings.
    static void configure(BackendCore &core, const LinkFetchSettings &settings);

    /// The action's answer for the user's link: {"success": true, "title", "author"?, "publishDate"?, "siteName",
    /// "content", "url"} or {"success": false, "error", "message"}; "busy" when too many of the user's fetches, or
    /// of all, wait already. Throws BackendError (RATE_LIMITED) once the user's fetches of the day are used up.
    QCoro::Task<QJsonObject> fetchContent(QString user, QString url);

    ~LinkFetcher() override;

private:
    LinkFetcher(BackendCore &core, const LinkFetchSettings &settings);

    LinkFetchSettings m_settings;
    std::unique_ptr<LlmQuota> m_quota;
    /// Shared with the fetches in flight; the pool, which goes first, waits for them.
    std::shared_ptr<PageReader> m_reader;
    FetchPool m_pool;
};
