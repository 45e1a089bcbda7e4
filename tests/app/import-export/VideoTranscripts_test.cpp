/*
 * Checks how a video's transcript is found, against a fake web site that records the requests it
 * gets. Each test sets up the site's answers, runs a fetch, and compares the transcript or the
 * error text, often together with the exact requests. The code under test reads the watch page and
 * tries its caption tracks first. After that it loads the page again and goes through the player
 * API, data in the page, the first track as JSON and the timedtext address. Helpers build the
 * pages and caption answers, so a case states just what differs.
 */
#include "app/import-export/LinkFetchError.h"
#include "app/import-export/VideoSiteFetcher.h"
#include "app/import-export/VideoTranscripts.h"
#include "platform/Log.h"
#include "support/FakeWebSite.h"
#include "support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString videoId = QStringLiteral("abcdefghijk");
const QByteArray watchTarget = "/watch?v=abcdefghijk";
const QByteArray metadata = R"("title":"Deep Currents","ownerChannelName":"Sea Lab","publishDate":"2024-02-01")";

// Gives exactly the requested number of characters and no blank at the end, so the length stays
// the same even if the text is trimmed. words(50) is ten times "word " with the last blank turned
// into an "x"; words(49) already ends in "d".
QByteArray words(int characters)
{
    QByteArray text;
    while (text.size() < characters)
        text += "word ";
    text.truncate(characters);
    if (text.endsWith(' '))
        text[text.size() - 1] = 'x';
    return text;
}

QByteArray captionXml(const QByteArray &text)
{
    return "<?xml version=\"1.0\"?><transcript><text start=\"0\">" + text + "</text></transcript>";
}

// The text goes into the JSON unescaped, so it must contain no quotation marks or backslashes.
QByteArray json3(const QByteArray &text)
{
    return R"({"events":[{"segs":[{"utf8":")" + text + R"("}]}]})";
}

/// The site's JSON list of caption tracks, each (language, path on the site).
QByteArray tracks(const FakeWebSite &site, const QList<QPair<QByteArray, QByteArray>> &list)
{
    QByteArray json = "[";
    for (const auto &[language, path] : list)
        json += (json.size() > 1 ? "," : "") + QByteArray(R"({"languageCode":")") + language + R"(","baseUrl":")"
                + site.origin().toUtf8() + path + "\"}";
    return json + "]";
}

QByteArray captionsObject(const QByteArray &trackList)
{
    return R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":)" + trackList + "}}}";
}

QByteArray playerPage(const QByteArray &trackList)
{
    // The title, channel and date stand outside the script, so a test can serve them with or
    // without caption tracks.
    return "<html><script>var ytInitialPlayerResponse = " + captionsObject(trackList) + ";</script>" + metadata
           + "</html>";
}

class VideoTranscriptTest : public ::testing::Test
{
protected:
    // Points the code at the fake site in place of the real one. An empty key means that no player
    // key is configured.
    VideoSite siteSettings(const QString &key = {}) const
    {
        VideoSite settings;
        settings.baseAddress = QUrl(site.origin());
        settings.mainDomain = QStringLiteral("127.0.0.1");
        // The ending .invalid is reserved and belongs to no real host, so a request there could
        // not succeed.
        settings.shortDomain = QStringLiteral("short.invalid");
        settings.defaultPlayerKey = key;
        return settings;
    }

    // Fetcher and transcripts are made anew for each call, so nothing they hold carries over; the
    // record of requests stays with the site.
    YouTubeContent fetch(const QString &key = {})
    {
        NetworkVideoSiteFetcher fetcher(QUrl(site.origin()), QStringLiteral("127.0.0.1"));
        VideoTranscripts transcripts(siteSettings(key), fetcher);
        return runTask(transcripts.fetchYouTubeContent(videoId));
    }

    /// The text of the LinkFetchError the fetch throws, or "(no error)".
    QString failure(const QString &key = {})
    {
        try {
            fetch(key);
        } catch (const LinkFetchError &error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }

    FakeWebSite site;
};

// serve sets up the answers for one way of finding captions, and targets lists the requests
// expected, in order. An additional request, or one in a different order, fails the case even if
// the transcript is right.
struct WayCase
{
    const char *name;
    std::function<void(FakeWebSite &)> serve;
    QString key;
    QList<QByteArray> targets;
};

/// A watch page that names its player key, and the player API's captions for that key.
void servePlayerApiWithThePagesKey(FakeWebSite &site)
{
    // The page names a key but lists no caption tracks, which sends the search on to the player
    // API.
    site.answer(watchTarget, 200, metadata + R"(<script>{"INNERTUBE_API_KEY":"pagekey_1"}</script>)");
    site.answer("/youtubei/v1/player?key=pagekey_1", 200, captionsObject(tracks(site, {{"en", "/inner?lang=en"}})),
                "application/json");
    site.answer("/inner?lang=en&fmt=json3", 200, json3(words(60)), "application/json");
}

class VideoTranscriptWays : public VideoTranscriptTest, public ::testing::WithParamInterface<WayCase>
{
};

TEST_P(VideoTranscriptWays, EachWayAloneGivesTheTranscript)
{
    GetParam().serve(site);
    const YouTubeContent video = fetch(GetParam().key);
    EXPECT_EQ(video.transcript, QString::fromUtf8(words(60)));
    EXPECT_EQ(video.title, QStringLiteral("Deep Currents"));
    EXPECT_EQ(video.channelName, QStringLiteral("Sea Lab"));
    // The page's date has no time of day, and the result has to say so.
    EXPECT_TRUE(video.publishDate && video.publishDate->dayOnly);
    EXPECT_EQ(video.videoId, videoId);
    EXPECT_EQ(site.targets(), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, VideoTranscriptWays,
    ::testing::Values(
        WayCase{"captionTrack",
                [](FakeWebSite &site) {
                    // The French track comes first, yet the British English one is requested:
                    // English is preferred, and a regional code counts as English.
                    site.answer(watchTarget, 200,
                                playerPage(tracks(site, {{"fr", "/caption?lang=fr"}, {"en-GB", "/caption?lang=en"}})));
                    site.answer("/caption?lang=en&fmt=srv3", 200, captionXml(words(60)), "text/xml");
                },
                {},
                {"GET " + watchTarget, "GET /caption?lang=en&fmt=srv3"}},
        WayCase{"playerApi", servePlayerApiWithThePagesKey, QStringLiteral("settingkey"),
                {"GET " + watchTarget, "GET " + watchTarget, "POST /youtubei/v1/player?key=pagekey_1",
                 "GET /inner?lang=en&fmt=json3"}},
        WayCase{"playerApiWithThePagesKeyAndNoneConfigured", servePlayerApiWithThePagesKey, {},
                {"GET " + watchTarget, "GET " + watchTarget, "POST /youtubei/v1/player?key=pagekey_1",
                 "GET /inner?lang=en&fmt=json3"}},
        WayCase{"pageData",
                [](FakeWebSite &site) {
                    // The page has neither tracks nor a player key, so nothing is requested
                    // between the second load of the page and reading the text from it.
                    site.answer(watchTarget, 200,
                                metadata + R"(<script>var ytInitialData = {"cueText":")" + words(60) + "\"};</script>");
                },
                {},
                {"GET " + watchTarget, "GET " + watchTarget}},
        WayCase{"firstTrackAsJson3",
                [](FakeWebSite &site) {
                    site.answer(watchTarget, 200,
                                playerPage(tracks(site, {{"fr", "/caption?lang=fr"}, {"en", "/caption?lang=en"}})));
                    // A well-formed but empty transcript is not a result, so the search goes on.
                    // This later way takes the first track listed, here the French one, without
                    // preferring English.
                    site.answer("/caption?lang=en&fmt=srv3", 200, "<transcript></transcript>", "text/xml");
                    site.answer("/caption?lang=fr&fmt=json3", 200, json3(words(60)), "application/json");
                },
                {},
                {"GET " + watchTarget, "GET /caption?lang=en&fmt=srv3", "GET " + watchTarget,
                 "GET /caption?lang=fr&fmt=json3"}},
        WayCase{"timedtext",
                [](FakeWebSite &site) {
                    // The bare page offers nothing to any earlier way, so the timedtext address is
                    // the one request after the two page loads.
                    site.answer(watchTarget, 200, metadata);
                    site.answer("/api/timedtext?v=abcdefghijk&lang=en&fmt=srv3", 200, captionXml(words(60)),
                                "text/xml");
                },
                {},
                {"GET " + watchTarget, "GET " + watchTarget, "GET /api/timedtext?v=abcdefghijk&lang=en&fmt=srv3"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A transcript needs at least 50 characters. One that is too short ends the search, so there are
// just two requests and no second load of the page, unlike an empty one, after which the other
// ways are tried.
TEST_F(VideoTranscriptTest, FortyNineCharactersAreNoCaptionsAndEndTheChain)
{
    site.answer(watchTarget, 200, playerPage(tracks(site, {{"en", "/caption?lang=en"}})));
    site.answer("/caption?lang=en&fmt=srv3", 200, captionXml(words(49)), "text/xml");
    EXPECT_EQ(failure(), QStringLiteral("This video has no captions available"));
    EXPECT_EQ(site.requests().size(), 2);
}

TEST_F(VideoTranscriptTest, FiftyCharactersAreATranscript)
{
    site.answer(watchTarget, 200, playerPage(tracks(site, {{"en", "/caption?lang=en"}})));
    site.answer("/caption?lang=en&fmt=srv3", 200, captionXml(words(50)), "text/xml");
    EXPECT_EQ(fetch().transcript.size(), 50);
}

struct PageFailureCase
{
    const char *name;
    int status;
    QByteArray body;
    QString message;
};

class VideoPageFailures : public VideoTranscriptTest, public ::testing::WithParamInterface<PageFailureCase>
{
};

// A single request shows that none of the fallbacks runs after a failure of the page itself.
TEST_P(VideoPageFailures, EndTheCallAtTheWatchPage)
{
    site.answer(watchTarget, GetParam().status, GetParam().body);
    EXPECT_EQ(failure(), GetParam().message);
    EXPECT_EQ(site.requests().size(), 1);
}

// Status 429 has its own message, while other error codes are reported by number. A page marked
// private or unavailable fails although its status is 200, and both give the same message. Bytes
// that are not UTF-8 are an error here, with no second encoding tried.
INSTANTIATE_TEST_SUITE_P(
    Pages, VideoPageFailures,
    ::testing::Values(PageFailureCase{"rateLimited", 429, "slow down",
                                      QStringLiteral("YouTube rate limited - please try again later")},
                      PageFailureCase{"notFound", 404, "<html>missing</html>", QStringLiteral("HTTP error: 404")},
                      PageFailureCase{"serverError", 503, {}, QStringLiteral("HTTP error: 503")},
                      PageFailureCase{"privatePage", 200, "<p>This video is private</p>" + metadata,
                                      QStringLiteral("This video is private")},
                      PageFailureCase{"unavailable", 200, "<p>Video unavailable</p>",
                                      QStringLiteral("This video is private")},
                      PageFailureCase{"notUtf8", 200, "caf\xE9", QStringLiteral("Failed to decode response")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VideoTranscriptTest, AllWaysEmptyLogInOrderAndMakeEightRequestsAtMost)
{
    site.answer(watchTarget, 200, playerPage(tracks(site, {{"en", "/caption?lang=en"}})));
    // A wholly empty body makes the code ask for the same track again as JSON before it leaves
    // this way.
    site.answer("/caption?lang=en&fmt=srv3", 200, {}, "text/xml");
    site.answer("/caption?lang=en&fmt=json3", 200, {}, "application/json");
    // The page names no player key, so the configured one is used in the address.
    site.answer("/youtubei/v1/player?key=settingkey", 200, captionsObject(tracks(site, {{"en", "/inner?lang=en"}})),
                "application/json");
    // Valid JSON without events, so the player API's own track also yields nothing.
    site.answer("/inner?lang=en&fmt=json3", 200, "{}", "application/json");
    // The sink writes into this list by reference, so the list is declared first and outlives it.
    QStringList lines;
    const ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(failure(QStringLiteral("settingkey")), QStringLiteral("This video has no captions available"));
    // The page is loaded twice in all, and the second copy serves all the fallbacks. The JSON
    // address of the track appears twice because the first-track way asks for it once more.
    EXPECT_EQ(site.targets(), (QList<QByteArray>{"GET " + watchTarget, "GET /caption?lang=en&fmt=srv3",
                                                 "GET /caption?lang=en&fmt=json3", "GET " + watchTarget,
                                                 "POST /youtubei/v1/player?key=settingkey",
                                                 "GET /inner?lang=en&fmt=json3", "GET /caption?lang=en&fmt=json3",
                                                 "GET /api/timedtext?v=abcdefghijk&lang=en&fmt=srv3"}));
    // Keeps just the lines that open a way or end the search. The get_transcript way logs its
    // start but sends no request for this page.
    const QStringList starts = lines.filter(
        QRegularExpression(QStringLiteral("Trying (innertube|to extract|get_transcript|timedtext)|No captions found")));
    EXPECT_EQ(starts, (QStringList{QStringLiteral("[YouTube] Trying innertube API fallback"),
                                   QStringLiteral("[YouTube] Trying to extract transcript from page data"),
                                   QStringLiteral("[YouTube] Trying get_transcript endpoint"),
                                   QStringLiteral("[YouTube] Trying timedtext API fallback"),
                                   QStringLiteral("[YouTube] No captions found")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("[YouTube] Using default API key")));
    // The log may say that the configured key was used, but the key itself must not appear in it.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("settingkey")));
}

TEST_F(VideoTranscriptTest, WithoutAPlayerKeyOnThePageOrConfiguredThePlayerApiIsSkipped)
{
    site.answer(watchTarget, 200, metadata);
    QStringList lines;
    const ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(failure(), QStringLiteral("This video has no captions available"));
    EXPECT_EQ(site.targets(), (QList<QByteArray>{"GET " + watchTarget, "GET " + watchTarget,
                                                 "GET /api/timedtext?v=abcdefghijk&lang=en&fmt=srv3"}));
    // The skipped step is noted once in the log, and the requests above go on straight to
    // timedtext.
    EXPECT_TRUE(lines.filter(QStringLiteral("No player API key")).size() == 1);
}

TEST_F(VideoTranscriptTest, CaptionAddressesOffTheSiteAreNotFetched)
{
    // The track's address has a host other than the site's, so it must be passed over. The fetch
    // then ends as if the video had no captions.
    site.answer(watchTarget, 200,
                playerPage(R"([{"languageCode":"en","baseUrl":"https://169.254.169.254/latest/meta-data?x=1"}])"));
    EXPECT_EQ(failure(), QStringLiteral("This video has no captions available"));
    for (const FakeWebSite::Request &request : site.requests())
        EXPECT_FALSE(request.target.contains("meta-data"));
}

TEST_F(VideoTranscriptTest, AnAnswerOver8MiBIsCutOffAndTheNextWayTried)
{
    site.answer(watchTarget, 200, playerPage(tracks(site, {{"en", "/caption?lang=en"}})));
    // The 9 MiB of text exceed the limit of 8 MiB. Cutting off the answer counts as a failed
    // attempt that is logged, not as an error that ends the fetch, so timedtext can still deliver.
    site.answer("/caption?lang=en&fmt=srv3", 200, captionXml(QByteArray(9 * 1024 * 1024, 'a')), "text/xml");
    site.answer("/api/timedtext?v=abcdefghijk&lang=en&fmt=srv3", 200, captionXml(words(60)), "text/xml");
    QStringList lines;
    const ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(fetch().transcript, QString::fromUtf8(words(60)));
    EXPECT_TRUE(lines.contains(QStringLiteral("[YouTube] Caption fetch error: The answer is larger than 8 MiB.")));
}

TEST_F(VideoTranscriptTest, TheWatchPageCarriesTheConsentCookieAndTheBrowserHeaders)
{
    site.answer(watchTarget, 200, playerPage(tracks(site, {{"en", "/caption?lang=en"}})));
    site.answer("/caption?lang=en&fmt=srv3", 200, captionXml(words(60)), "text/xml");
    fetch();
    const QByteArray headers = site.requests().first().headers;
    // The pattern asks for three digits at the end, the first of them not zero, so a cookie number
    // from 100 to 999 matches. The plus signs and dots are escaped because they have to match
    // literally.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("Cookie: CONSENT=YES\\+cb\\.20210328-17-p0\\.en\\+FX\\+[1-9][0-9][0-9]"))
            .match(QString::fromLatin1(headers))
            .hasMatch())
        << headers.constData();
    EXPECT_TRUE(headers.contains("Accept-Language: en-US,en;q=0.9"));
    // The second request is the one for the captions. Including the line end in the comparison
    // means that nothing may follow this value in the header.
    EXPECT_TRUE(site.requests().at(1).headers.contains(
        "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36\r\n"));
}

} // namespace
