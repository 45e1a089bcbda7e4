/*
 * Tests the fetching of linked pages, from the whole action down to its parts. The first tests
 * call links:fetchContent through the core against FakePages servers on loopback addresses and
 * look at the JSON answer. The next drive FetchPool alone with work held at gates, and PageReader
 * alone with a shell script for its program, since both are about who runs when. The last check
 * single addresses and single pages, the pages once by the markup count and once by the whole
 * reader. A fetch test sets up its pages and settings before its first fetch, and the concurrent
 * tests wait for a known state before each check.
 */
#include "FakePages.h"
#include "ModuleFunctionsFixture.h"
#include "server/FetchAddresses.h"
#include "server/LinkFetcher.h"
#include "server/PageReader.h"
#include "server/ReadablePage.h"
#include "server/pagereader/MarkupCount.h"

#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Drives the action as a given user would. A refused or failed page comes back as an object with
// an "error" code, while a call over the daily limit throws, so tests of that limit catch an error
// instead of reading an answer.
class LinkFetchTest : public ModuleFunctionsTest
{
protected:
    void configure(LinkFetchSettings settings) { LinkFetcher::configure(*core, settings); }
    void allowPrivate()
    {
        // FakePages listens on loopback, which the default settings block, so a test that expects
        // a page to be read has to allow private addresses first. Five seconds keep a fetch that
        // hangs from holding up the run.
        configure(LinkFetchSettings{.allowPrivateAddresses = true, .timeout = std::chrono::seconds(5)});
    }

    QCoro::Task<QJsonValue> call(const QString &url, const QString &user)
    {
        return core->call(identityOf(user), FunctionKind::action, QStringLiteral("links:fetchContent"),
                          {{QStringLiteral("url"), url}});
    }

    QJsonObject fetch(const QString &url, const QString &user = QStringLiteral("user_a"))
    {
        // Blocks until the answer is there, which suits one fetch at a time. Tests that need
        // several in flight use startFetch.
        return runTask(call(url, user)).toObject();
    }

    /// Starts the user's fetch without waiting for it; its answer joins the answers when it comes.
    void startFetch(const QString &url, const QString &user, QList<QJsonObject> *answers)
    {
        // The task is kept as long as the fixture, and it writes through the pointer when the
        // answer comes. The list therefore has to live until each fetch started into it has
        // answered.
        m_started.push_back(keepAnswer(call(url, user), answers));
    }

    // A successful answer has no "error", so its code is the empty string and equals none of the
    // codes the tests count.
    static QString errorCode(const QJsonObject &answer) { return answer.value(u"error").toString(); }
    static qsizetype countOf(const QList<QJsonObject> &answers, const QString &error)
    {
        return std::count_if(answers.begin(), answers.end(),
                             [&error](const QJsonObject &answer) { return errorCode(answer) == error; });
    }

private:
    // The task is taken by value so that it lives in the coroutine's own frame while it is
    // awaited; a reference would dangle once startFetch had returned.
    static QCoro::Task<void> keepAnswer(QCoro::Task<QJsonValue> call, QList<QJsonObject> *answers)
    {
        try {
            answers->append((co_await std::move(call)).toObject());
        } catch (const BackendError &error) {
            // A thrown error is stored as an answer too, under "thrown". The list thus grows by
            // one for each fetch whether the core answers or throws a BackendError, and a test
            // that waits for a number of answers does not wait in vain.
            answers->append({{QStringLiteral("thrown"), error.message()}});
        }
    }

    std::vector<QCoro::Task<void>> m_started;
};

// Each piece of this page sets a trap for the reader: the og:title differs from the title element,
// the date has an offset, a paragraph holds a run of spaces and a line break, and text stands in
// script, style, nav, header, aside and footer, none of which belongs to the article.
const QByteArray article = R"(<!doctype html><html><head><title>Tab title</title>
<meta property="og:title" content="Rising Seas">
<meta property="og:site_name" content="Ocean Daily">
<meta name="author" content="Mary Ann Smith">
<meta property="article:published_time" content="2024-03-05T10:20:30+01:00">
<script>var tracking = "script text";</script><style>p { color: red }</style></head>
<body><nav>Home | World</nav><header>Masthead</header>
<article><h1>Rising Seas</h1><p>The sea   rose
 again.</p><aside>Related</aside><p>Second paragraph.</p></article>
<footer>Copyright</footer></body></html>)";

TEST_F(LinkFetchTest, ReadsThePageWithItsMetadataAndReadableText)
{
    FakePages pages;
    pages.html(QStringLiteral("/a"), article);
    allowPrivate();
    const QJsonObject answer = fetch(pages.url(QStringLiteral("/a")));
    EXPECT_TRUE(answer.value(u"success").toBool());
    EXPECT_EQ(answer.value(u"title").toString(), QStringLiteral("Rising Seas"));
    EXPECT_EQ(answer.value(u"siteName").toString(), QStringLiteral("Ocean Daily"));
    EXPECT_EQ(answer.value(u"author").toString(), QStringLiteral("Mary Ann Smith"));
    // The date is given in UTC: 10:20:30 at +01:00 is 09:20:30Z.
    EXPECT_EQ(answer.value(u"publishDate").toString(), QStringLiteral("2024-03-05T09:20:30Z"));
    // Each block becomes a line of its own and white space inside a block shrinks to one space.
    // The aside is left out although it stands inside the article element.
    EXPECT_EQ(answer.value(u"content").toString(),
              QStringLiteral("Rising Seas\nThe sea rose again.\nSecond paragraph."));
    EXPECT_EQ(answer.value(u"url").toString(), pages.url(QStringLiteral("/a")));
}

// The Location is a bare path, so it has to be resolved against the address that sent it. The
// final page has no metadata: the site name falls back to the host and the title to the final
// address, not to the one asked for. Text outside main is dropped.
TEST_F(LinkFetchTest, FollowsRedirectsAndReportsTheFinalAddress)
{
    FakePages pages;
    pages.html(QStringLiteral("/final"), "<html><body><main>Main text</main><p>outside</p></body></html>");
    pages.page(QStringLiteral("/moved"), "301 Moved Permanently\r\nLocation: /final", {});
    allowPrivate();
    const QJsonObject answer = fetch(pages.url(QStringLiteral("/moved")));
    EXPECT_EQ(answer.value(u"url").toString(), pages.url(QStringLiteral("/final")));
    EXPECT_EQ(answer.value(u"content").toString(), QStringLiteral("Main text"));
    EXPECT_EQ(answer.value(u"siteName").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(answer.value(u"title").toString(), pages.url(QStringLiteral("/final")));
}

// Page /rN leads to /rN+1, up to /r7. From /r0 that takes seven redirects, which is too many; from
// /r2 it takes exactly five (r3, r4, r5, r6, r7), which is still allowed. The two fetches together
// pin the limit from both sides.
TEST_F(LinkFetchTest, StopsAfterFiveRedirects)
{
    FakePages pages;
    for (int i = 0; i < 7; ++i)
        pages.page(QStringLiteral("/r%1").arg(i), "302 Found\r\nLocation: /r" + QByteArray::number(i + 1), {});
    pages.html(QStringLiteral("/r7"), "<p>end</p>");
    allowPrivate();
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/r0")))), QStringLiteral("too_many_redirects"));
    EXPECT_TRUE(fetch(pages.url(QStringLiteral("/r2"))).value(u"success").toBool());
}

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores, as GoogleTest demands, and has to differ within the suite.
struct StatusCase
{
    const char *name;
    QByteArray statusLine;
    QString error;
};

class LinkFetchStatuses : public LinkFetchTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(LinkFetchStatuses, NameTheFailure)
{
    FakePages pages;
    // The error page has a readable HTML body on purpose: the status alone must decide, and the
    // body must not turn up as content.
    pages.page(QStringLiteral("/p"), GetParam().statusLine + "\r\nContent-Type: text/html", "<p>error page</p>");
    allowPrivate();
    const QJsonObject answer = fetch(pages.url(QStringLiteral("/p")));
    EXPECT_FALSE(answer.value(u"success").toBool());
    EXPECT_EQ(errorCode(answer), GetParam().error);
    EXPECT_FALSE(answer.value(u"message").toString().isEmpty());
}

// Two statuses may share a code, as 404 and 410 do. 402 counts as a paywall just like a page that
// declares itself not free, and 500 shows the general code for a status without one of its own.
INSTANTIATE_TEST_SUITE_P(
    Statuses, LinkFetchStatuses,
    ::testing::Values(StatusCase{"notFound", "404 Not Found", QStringLiteral("not_found")},
                      StatusCase{"gone", "410 Gone", QStringLiteral("not_found")},
                      StatusCase{"unauthorized", "401 Unauthorized", QStringLiteral("forbidden")},
                      StatusCase{"forbidden", "403 Forbidden", QStringLiteral("forbidden")},
                      StatusCase{"paymentRequired", "402 Payment Required", QStringLiteral("paywall")},
                      StatusCase{"serverError", "500 Internal Server Error", QStringLiteral("http_error")}),
    [](const auto &info) { return std::string(info.param.name); });

// The page arrives as ordinary HTML with readable text, so the flag in its JSON-LD is the one sign
// of a paywall. It sits in an entry of "@graph", not at the top level, so the search has to go
// into the graph.
TEST_F(LinkFetchTest, JsonLdThatSaysTheContentIsNotFreeIsAPaywall)
{
    FakePages pages;
    pages.html(QStringLiteral("/paid"), R"(<html><head><script type="application/ld+json">
{"@context":"https://schema.org","@graph":[{"@type":"NewsArticle","isAccessibleForFree":false}]}
</script></head><body><p>Teaser</p></body></html>)");
    allowPrivate();
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/paid")))), QStringLiteral("paywall"));
}

// The plain page is over the limit as sent, the deflated one only once inflated. qCompress puts a
// four-byte length before the zlib stream; mid(4) cuts it off, since HTTP's deflate coding is the
// zlib stream alone.
TEST_F(LinkFetchTest, CountsTheDecodedBodyAsItArrives)
{
    FakePages pages;
    pages.page(QStringLiteral("/big"), "200 OK\r\nContent-Type: text/plain", QByteArray(6 * 1024 * 1024, 'a'));
    // 20 MiB of spaces, sent as a few KiB of deflate: the limit counts what it inflates to.
    pages.page(QStringLiteral("/bomb"), "200 OK\r\nContent-Type: text/html\r\nContent-Encoding: deflate",
               qCompress(QByteArray(20 * 1024 * 1024, ' '), 9).mid(4));
    allowPrivate();
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/big")))), QStringLiteral("too_large"));
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/bomb")))), QStringLiteral("too_large"));
}

TEST_F(LinkFetchTest, ASlowPageTimesOut)
{
    FakePages pages;
    // The last argument, false, leaves the page unfinished: its first part arrives, but the
    // response does not end by itself. The fetch can then end only by a limit of its own, here the
    // 300 ms.
    pages.page(QStringLiteral("/slow"), "200 OK\r\nContent-Type: text/html", "<p>first part", false);
    configure(LinkFetchSettings{.allowPrivateAddresses = true, .timeout = std::chrono::milliseconds(300)});
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/slow")))), QStringLiteral("timeout"));
}

// A byte every 50 ms is 20 bytes a second, below the 100 asked for, so the fetch is cut after
// about a second at that rate. Both limits answer "timeout", so the code cannot tell them apart;
// the time does. The wait gives up after 30 seconds, long before the five minutes of the full
// timeout.
TEST_F(LinkFetchTest, APageDrippedInSlowerThanTheLeastRateIsCutLongBeforeTheTimeout)
{
    FakePages pages; // a byte every 50 ms
    pages.page(QStringLiteral("/drip"), "200 OK\r\nContent-Type: text/html", "<p>first part", false);
    configure(LinkFetchSettings{.allowPrivateAddresses = true,
                                .timeout = std::chrono::minutes(5),
                                .minBytesPerSecond = 100,
                                .lowSpeedTime = std::chrono::seconds(1)});
    QList<QJsonObject> answers;
    startFetch(pages.url(QStringLiteral("/drip")), QStringLiteral("user_a"), &answers);
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(errorCode(answers.first()), QStringLiteral("timeout"));
}

// The Content-Type decides. Plain text is returned as it came, without a pass through the HTML
// reading that would look for blocks or metadata.
TEST_F(LinkFetchTest, ReadsOnlyHtmlAndText)
{
    FakePages pages;
    pages.page(QStringLiteral("/doc.pdf"), "200 OK\r\nContent-Type: application/pdf", "%PDF-1.7");
    pages.page(QStringLiteral("/notes.txt"), "200 OK\r\nContent-Type: text/plain", "plain notes");
    allowPrivate();
    EXPECT_EQ(errorCode(fetch(pages.url(QStringLiteral("/doc.pdf")))), QStringLiteral("unsupported_type"));
    EXPECT_EQ(fetch(pages.url(QStringLiteral("/notes.txt"))).value(u"content").toString(),
              QStringLiteral("plain notes"));
}

struct CharsetCase
{
    const char *name;
    QByteArray contentType;
    QByteArray body;
};

// All cases expect the same text, an accented word and a euro sign, and differ in how the bytes
// are written and where the charset is named.
class LinkFetchCharsets : public LinkFetchTest, public ::testing::WithParamInterface<CharsetCase>
{
};

TEST_P(LinkFetchCharsets, DecodeThePageFromItsCharset)
{
    FakePages pages;
    pages.page(QStringLiteral("/c"), "200 OK\r\nContent-Type: " + GetParam().contentType, GetParam().body);
    allowPrivate();
    EXPECT_EQ(fetch(pages.url(QStringLiteral("/c"))).value(u"content").toString(), QStringLiteral("caf\u00E9 \u20AC"));
}

// The euro sign tells the charsets apart: it is E2 82 AC in UTF-8, 80 in windows-1252 and A4 in
// ISO 8859-15, while in ISO 8859-1 the byte A4 is another sign. The accented letter alone would
// not do, as E9 means the same in all three single-byte sets. Without a charset in header or
// markup, UTF-8 is assumed.
INSTANTIATE_TEST_SUITE_P(
    Charsets, LinkFetchCharsets,
    ::testing::Values(
        CharsetCase{"utf8Default", "text/html", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>"},
        CharsetCase{"header", "text/html; charset=windows-1252", "<p>caf\xE9 \x80</p>"},
        CharsetCase{"metaCharset", "text/html",
                    "<html><head><meta charset=\"windows-1252\"></head><body><p>caf\xE9 \x80</p></body></html>"},
        CharsetCase{
            "metaHttpEquiv", "text/html",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-15\"><p>caf\xE9 \xA4</p>"}),
    [](const auto &info) { return std::string(info.param.name); });

class LinkFetchRefusals : public LinkFetchTest, public ::testing::WithParamInterface<const char *>
{
};

// The count of requests matters as much as the code: "blocked" could also be answered after a
// connection, but the server must not have been asked at all.
TEST_P(LinkFetchRefusals, ReachNoAddressThatIsNotPublic)
{
    FakePages pages;
    pages.html(QStringLiteral("/secret"), "<p>internal</p>");
    configure(LinkFetchSettings{});
    // Each address takes the port the server really listens on, so a loopback address that slipped
    // through would reach it and be counted.
    const QString url = QString::fromLatin1(GetParam()).arg(pages.port());
    EXPECT_EQ(errorCode(fetch(url)), QStringLiteral("blocked"));
    EXPECT_EQ(pages.requests(), 0);
}

// Loopback is written in several ways: as IPv4, as IPv6, by name, as an IPv4 address mapped into
// IPv6, and as one decimal number, 2130706433, which is 0x7F000001 and so 127.0.0.1. The check has
// to hold for the address connected to, not for how the link spells it.
INSTANTIATE_TEST_SUITE_P(Addresses, LinkFetchRefusals,
                         ::testing::Values("http://127.0.0.1:%1/secret", "http://[::1]:%1/secret",
                                           "http://localhost:%1/secret", "http://10.0.0.1:%1/secret",
                                           "http://169.254.169.254:%1/latest/meta-data",
                                           "http://[::ffff:127.0.0.1]:%1/secret", "http://2130706433:%1/secret"));

TEST_F(LinkFetchTest, ARedirectToLoopbackIsRefusedWhereItConnects)
{
    // The first server stands for a public site; its redirect leads to another loopback address.
    FakePages inside;
    inside.html(QStringLiteral("/secret"), "<p>internal</p>");
    FakePages site(QHostAddress(QStringLiteral("127.0.0.2")));
    site.page(QStringLiteral("/go"), "302 Found\r\nLocation: " + inside.url(QStringLiteral("/secret")).toLatin1(), {});
    configure(LinkFetchSettings{.alsoAllowed = {QHostAddress(QStringLiteral("127.0.0.2"))}});
    EXPECT_EQ(errorCode(fetch(site.url(QStringLiteral("/go")))), QStringLiteral("blocked"));
    EXPECT_EQ(site.requests(), 1);
    EXPECT_EQ(inside.requests(), 0);
}

TEST_F(LinkFetchTest, OnlyHttpAndHttpsLinks)
{
    // Private addresses are allowed so that the loopback links can fail only by their scheme, not
    // as "blocked".
    configure(LinkFetchSettings{.allowPrivateAddresses = true});
    for (const char *url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/", "not a link"})
        EXPECT_EQ(errorCode(fetch(QString::fromLatin1(url))), QStringLiteral("invalid_url")) << url;
}

// The test leaves the error code open and asks only that the redirect does not succeed. The scheme
// is thus checked after a redirect as well as for the link first given.
TEST_F(LinkFetchTest, ARedirectToAnotherSchemeIsRefused)
{
    FakePages pages;
    pages.page(QStringLiteral("/ftp"), "302 Found\r\nLocation: ftp://127.0.0.1/file", {});
    allowPrivate();
    EXPECT_FALSE(fetch(pages.url(QStringLiteral("/ftp"))).value(u"success").toBool());
}

TEST_F(LinkFetchTest, EachUserHas500FetchesADay)
{
    // A limit of 2 stands in for the 500 of the name; the last line checks that 500 is the
    // default. The address is a private one, so each fetch is refused as "blocked" without a
    // server, and such a fetch still uses up one of the day's. The third call of user_a throws,
    // while user_b has a count of its own and gets as far as "blocked".
    configure(LinkFetchSettings{.dailyLimit = 2});
    fetch(QStringLiteral("http://10.0.0.1/"));
    fetch(QStringLiteral("http://10.0.0.1/"));
    const QString refusal = errorOf([&] { fetch(QStringLiteral("http://10.0.0.1/")); });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("RATE_LIMITED "))) << qPrintable(refusal);
    EXPECT_TRUE(refusal.contains(QStringLiteral("\"actionType\":\"linkFetch\"")));
    EXPECT_EQ(errorCode(fetch(QStringLiteral("http://10.0.0.1/"), QStringLiteral("user_b"))),
              QStringLiteral("blocked"));
    EXPECT_EQ(LinkFetchSettings{}.dailyLimit, 500);
}

/// One element with that many attributes, in a page of about ten bytes an attribute.
QByteArray attributeHeavy(int attributes)
{
    // This opening is 16 bytes long, and the end-tag case among the page shapes cuts it off with
    // mid(16) to put the attributes after "</div". Whoever changes it has to change that number
    // too. The attribute names all differ, because an HTML parser drops a repeated attribute and
    // the page would then carry just one.
    QByteArray page = "<html><body><div";
    for (int i = 0; i < attributes; ++i)
        page += " a" + QByteArray::number(i) + "=1";
    return page + ">text</div></body></html>";
}

// One page breaks the limit on depth, the other the limit on attributes, and both get the same
// code and message. The ordinary article afterwards shows that a refusal leaves the fetcher able
// to read.
TEST_F(LinkFetchTest, APageTooComplexToReadIsRefusedAndTheNextIsRead)
{
    FakePages pages;
    pages.html(QStringLiteral("/nested"), "<html><body>" + QByteArray("<div>").repeated(100'000) + "deep");
    pages.html(QStringLiteral("/attributes"), attributeHeavy(160'000));
    pages.html(QStringLiteral("/a"), article);
    allowPrivate();
    for (const QString &path : {QStringLiteral("/nested"), QStringLiteral("/attributes")}) {
        const QJsonObject answer = fetch(pages.url(path));
        EXPECT_EQ(errorCode(answer), QStringLiteral("too_complex")) << qPrintable(path);
        EXPECT_EQ(answer.value(u"message").toString(), QStringLiteral("The page is too complex to read."));
    }
    EXPECT_EQ(fetch(pages.url(QStringLiteral("/a"))).value(u"title").toString(), QStringLiteral("Rising Seas"));
}

// Fills user_a's share and waiting line to the full and takes a thread for each of the other
// users, then checks that a further user and the shared pool still get on. The single thread left
// over, the "+ 1" in the settings, is the one user_b's page runs on.
TEST_F(LinkFetchTest, OneUsersSlowPagesHoldUpNeitherAnotherUserNorTheSharedPool)
{
    FakePages pages;
    pages.page(QStringLiteral("/slow"), "200 OK\r\nContent-Type: text/html", "<p>first part", false);
    pages.html(QStringLiteral("/fast"), "<p>fast page</p>");
    const FetchPool::Limits limits;
    // Besides the user's, enough other slow pages to take every thread of the shared pool, were fetches run there;
    // the fetch pool has room for them all and one more.
    const int others = QThreadPool::globalInstance()->maxThreadCount();
    configure(LinkFetchSettings{.allowPrivateAddresses = true,
                                .timeout = std::chrono::seconds(5),
                                .pool = {.threads = limits.inFlightPerUser + others + 1}});
    const int sent = 16;
    // Of the 16 fetches, inFlightPerUser run and waitingPerUser wait; the rest are turned away
    // with "busy". If the default limits grew until this reached zero, the test would have no
    // refusal to look at, and the number sent would have to grow with them.
    const int refused = sent - limits.inFlightPerUser - limits.waitingPerUser;
    QList<QJsonObject> slow;
    QList<QJsonObject> othersSlow;
    for (int i = 0; i < sent; ++i)
        startFetch(pages.url(QStringLiteral("/slow")), QStringLiteral("user_a"), &slow);
    for (int i = 0; i < others; ++i)
        startFetch(pages.url(QStringLiteral("/slow")), QStringLiteral("other_%1").arg(i), &othersSlow);
    const int held = limits.inFlightPerUser + others;
    // Waits until every fetch that got a thread has reached the server. Before that, the checks
    // below could pass simply because the load was not there yet.
    ASSERT_TRUE(waitUntil([&] { return pages.requests(QStringLiteral("/slow")) == held; }));
    // The refusals arrive while all the slow pages are still unfinished, so a refused user hears
    // at once and does not wait for a thread.
    ASSERT_TRUE(waitUntil([&] { return slow.size() == refused; }));
    EXPECT_EQ(countOf(slow, QStringLiteral("busy")), refused);
    EXPECT_FALSE(slow.first().value(u"message").toString().isEmpty());

    // While those pages trickle in, another user's page and other work of the shared pool are done.
    EXPECT_EQ(fetch(pages.url(QStringLiteral("/fast")), QStringLiteral("user_b")).value(u"content").toString(),
              QStringLiteral("fast page"));
    // Atomic because a pool thread sets it while this one polls it. The lambda holds a reference,
    // so the wait below also keeps the flag alive until the work has run.
    std::atomic<bool> ran = false;
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    // Checks that the load lasted: no slow page was answered and no waiting fetch began while the
    // other work was done. Had one timed out in between, the checks above would prove little.
    EXPECT_EQ(slow.size(), refused);
    EXPECT_TRUE(othersSlow.isEmpty());
    EXPECT_EQ(pages.requests(QStringLiteral("/slow")), held);

    // The new page has to be in place before the release. The release ends the held responses,
    // their threads become free, and the waiting fetches ask for /slow straight away; they must
    // find the finished page.
    pages.html(QStringLiteral("/slow"), "<p>whole page</p>");
    pages.release();
    ASSERT_TRUE(waitUntil([&] { return slow.size() == sent && othersSlow.size() == others; }));
    // The requests grow by the waiting fetches alone, so the refused ones never reached the
    // server. The "whole page" count is the same number, because the held fetches had already been
    // given the earlier, unfinished page.
    EXPECT_EQ(pages.requests(QStringLiteral("/slow")), held + limits.waitingPerUser);
    EXPECT_EQ(std::count_if(slow.begin(), slow.end(),
                            [](const QJsonObject &answer) {
                                return answer.value(u"content").toString() == QStringLiteral("whole page");
                            }),
              limits.waitingPerUser);
}

TEST_F(LinkFetchTest, AnotherUsersPageIsReadWhileFourUsersHostilePagesAreParsed)
{
    FakePages pages;
    // The 500 open divs stay within the markup limits, so the page is not refused before the
    // parse. It keeps a reader busy for the whole parse time of one second and is then stopped,
    // which makes it the dearest page a user can send through.
    pages.html(QStringLiteral("/hostile"),
               QByteArray("<div>").repeated(500) + "<b>" + QByteArray(4 * 1024 * 1024, 'x'));
    pages.html(QStringLiteral("/fast"), "<p>fast page</p>");
    configure(LinkFetchSettings{.allowPrivateAddresses = true,
                                .timeout = std::chrono::seconds(10),
                                // Long enough for the small page's reader to start and read on a loaded machine
                                // or in the sanitized build, while four hostile pages are parsed beside it.
                                .page = {.parseTime = std::chrono::seconds(1)}});
    const FetchPool::Limits limits;
    // Each user's fetches fill its share of the threads and half its waiting line; the fetch of another user waits
    // behind 16 of them.
    const int each = limits.inFlightPerUser + limits.waitingPerUser / 2;
    QList<QJsonObject> hostile;
    for (int user = 0; user < 4; ++user)
        for (int i = 0; i < each; ++i)
            startFetch(pages.url(QStringLiteral("/hostile")), QStringLiteral("hostile_%1").arg(user), &hostile);
    QList<QJsonObject> fast;
    startFetch(pages.url(QStringLiteral("/fast")), QStringLiteral("user_b"), &fast);
    ASSERT_TRUE(waitUntil([&] { return fast.size() == 1; }, std::chrono::seconds(30)));
    // The hostile pages' threads and turns came first, but the other user's page is read at the first free ones.
    EXPECT_LT(hostile.size(), 2 * limits.threads) << "answered before the other user's page: " << hostile.size();
    EXPECT_EQ(fast.first().value(u"content").toString(), QStringLiteral("fast page"));
    ASSERT_TRUE(waitUntil([&] { return hostile.size() == 4 * each; }, std::chrono::seconds(30)));
    // Each user sends no more than its share and its waiting places hold, so none of these is
    // "busy"; all of them, the waiting ones included, are parsed and stopped.
    EXPECT_EQ(countOf(hostile, QStringLiteral("too_complex")), 4 * each);
}

/// Work for a FetchPool that notes its start and then waits to be let go.
class GatedWork
{
public:
    // Makes every gate up front, each with nothing to acquire. Pool threads look their gates up
    // later without the lock, which holds only as long as the map no longer changes, so each name
    // used afterwards has to be in this list.
    explicit GatedWork(const QStringList &names)
    {
        for (const QString &name : names)
            m_gates[name];
    }

    std::function<QString()> named(const QString &name)
    {
        return [this, name] {
            {
                // The lock covers the note alone and is given back before the gate. Held across
                // the wait, it would stop other work from noting its start and would block
                // started(), which the test polls.
                QMutexLocker lock(&m_mutex);
                m_started.append(name);
            }
            m_gates[name].acquire();
            return name;
        };
    }
    // A semaphore remembers a release, so a gate may be opened before its work has started; the
    // work then passes straight through. For the same reason letAllGo may follow letGo, or run
    // twice.
    void letGo(const QString &name) { m_gates[name].release(); }
    void letAllGo()
    {
        for (auto &[name, gate] : m_gates)
            gate.release();
    }
    QStringList started() const
    {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_started;
    std::map<QString, QSemaphore> m_gates;
};

namespace {
/// Hands each named work to the pool as its first letter's user; the names it refused, in order.
QStringList runEach(FetchPool &pool, GatedWork &work, const QStringList &names,
                    QHash<QString, QFuture<QString>> &futures)
{
    // An empty result from tryRun is a refusal on the spot. Work that was accepted and later loses
    // its place is not listed here; its future ends with FetchPool::Refused instead.
    QStringList refused;
    for (const QString &name : names) {
        if (auto future = pool.tryRun(name.left(1), work.named(name)))
            futures.insert(name, *future);
        else
            refused.append(name);
    }
    return refused;
}
} // namespace

// With two threads a1 and b1 start, and a2, a3 and c1 fill the three waiting places. a4 would be
// a's third in line, where two are allowed. c2 finds the line full and gets no place from a,
// although a has two waiting to c's one.
TEST(FetchPool, RefusesPastTheWaitingLimitsAndStartsTheFirstWaitingWorkWhoseUserHasRoom)
{
    const QStringList names{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2"), QStringLiteral("a3"),
                            QStringLiteral("a4"), QStringLiteral("c1"), QStringLiteral("c2")};
    GatedWork work(names);
    FetchPool pool({.threads = 2, .inFlightPerUser = 1, .waitingPerUser = 2, .waiting = 3});
    // Declared after the pool, so it runs before the pool is destroyed, also when an ASSERT leaves
    // the test early. No work is then still held at a gate, and the gates, declared before the
    // pool, outlive it.
    const auto noneHeldAtTheEnd = qScopeGuard([&work] { work.letAllGo(); });
    QHash<QString, QFuture<QString>> futures;
    const QStringList refused = runEach(pool, work, names, futures);
    // a4: the user's waiting list is full; c2: the pool's.
    EXPECT_EQ(refused, (QStringList{QStringLiteral("a4"), QStringLiteral("c2")}));
    // Only the number is checked, since a1 and b1 start on two threads and either may note itself
    // first. From here on one gate is opened at a time, so the last entry is certain.
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == 2; }));

    // b1's thread goes to c1: a2 waits longer, but its user has a page in flight.
    work.letGo(QStringLiteral("b1"));
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == 3; }));
    EXPECT_EQ(work.started().last(), QStringLiteral("c1"));
    work.letGo(QStringLiteral("a1"));
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == 4; }));
    EXPECT_EQ(work.started().last(), QStringLiteral("a2"));

    // Opens the gates still shut, a3's among them, so that each result() below can return. Every
    // accepted work must hand back its own name through its own future.
    work.letAllGo();
    for (auto future = futures.cbegin(); future != futures.cend(); ++future)
        EXPECT_EQ(future.value().result(), future.key());
}

TEST(FetchPool, ServesTheWaitingLineByUserInTurn)
{
    const QStringList names{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("b1"),
                            QStringLiteral("c1")};
    GatedWork work(names);
    // One thread makes the order of starts the order in which the pool chose. Four works at most
    // wait, far below both waiting limits, so every tryRun is accepted and its future can be taken
    // without a check.
    FetchPool pool({.threads = 1, .inFlightPerUser = 1, .waitingPerUser = 8, .waiting = 64});
    const auto noneHeldAtTheEnd = qScopeGuard([&work] { work.letAllGo(); });
    QList<QFuture<QString>> futures;
    for (const QString &name : names)
        futures.append(*pool.tryRun(name.left(1), work.named(name)));
    // a's later fetches came first, but b and c have had no turn yet.
    for (qsizetype started = 1; started < names.size(); ++started) {
        // Lets go just the work that started last. The single thread is then free for exactly one
        // choice, and the next round waits until that choice shows.
        ASSERT_TRUE(waitUntil([&] { return work.started().size() == started; }));
        work.letGo(work.started().last());
    }
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == names.size(); }));
    EXPECT_EQ(work.started(), (QStringList{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"),
                                           QStringLiteral("a2"), QStringLiteral("a3")}));
}

TEST(FetchPool, FourUsersFetchesLeaveThreadsForAUserWhoHasNone)
{
    QStringList names;
    for (const QString &user : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        names << user + QStringLiteral("1") << user + QStringLiteral("2");
    names << QStringLiteral("e1");
    GatedWork work(names);
    FetchPool pool(FetchPool::Limits{});
    const auto noneHeldAtTheEnd = qScopeGuard([&work] { work.letAllGo(); });
    QHash<QString, QFuture<QString>> futures;
    EXPECT_TRUE(runEach(pool, work, names, futures).isEmpty());
    // Each user's second fetch took a thread only while more than the kept ones were free; d's waits, and e's first
    // starts at once.
    ASSERT_TRUE(waitUntil([&] { return work.started().contains(QStringLiteral("e1")); }));
    // Eight of the nine are running: two each for a, b and c, and one each for d and e. The next
    // line shows that d2 is the one missing, even though e1 was handed in after it.
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == 8; }));
    EXPECT_FALSE(work.started().contains(QStringLiteral("d2")));
    // Three threads come free while nobody but d waits. That is enough to pass the kept number, so
    // d2 may start although d1 still runs.
    for (const QString &name : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")})
        work.letGo(name);
    ASSERT_TRUE(waitUntil([&] { return work.started().contains(QStringLiteral("d2")); }))
        << "a second fetch starts once more than the kept threads are free";
}

TEST(FetchPool, AFullLineMakesRoomForAUserWithFewerWaiting)
{
    const QStringList names{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"),
                            QStringLiteral("a4"), QStringLiteral("a5"), QStringLiteral("b1"),
                            QStringLiteral("c1"), QStringLiteral("d1"), QStringLiteral("e1")};
    GatedWork work(names);
    // One thread and a line of four. a1 runs and a2 to a5 fill the line; b1 then pushes out a5, c1
    // pushes out a4 and d1 pushes out a3. Now a, b, c and d have one each waiting, nobody has more
    // to give up, and e1 is refused.
    FetchPool pool({.threads = 1, .inFlightPerUser = 1, .waitingPerUser = 4, .waiting = 4});
    const auto noneHeldAtTheEnd = qScopeGuard([&work] { work.letAllGo(); });
    QHash<QString, QFuture<QString>> futures;
    const QStringList refused = runEach(pool, work, names, futures);
    // b, c and d each took the place of a's last waiting fetch; e found every user with one waiting.
    EXPECT_EQ(refused, QStringList{QStringLiteral("e1")});
    // These were accepted first and pushed out later, so tryRun cannot report it any more. Their
    // futures finish with the exception while a1 still holds the thread, so nobody waits for a
    // page that will not be fetched.
    for (const QString &name : {QStringLiteral("a5"), QStringLiteral("a4"), QStringLiteral("a3")}) {
        ASSERT_TRUE(waitUntil([&] { return futures.value(name).isFinished(); })) << qPrintable(name);
        EXPECT_THROW(futures.value(name).result(), FetchPool::Refused) << qPrintable(name);
    }
    // With all gates open the line runs dry by itself. The order is b1, c1, d1 and then a2: a has
    // had a turn with a1, so its oldest fetch comes after the users who have had none.
    work.letAllGo();
    ASSERT_TRUE(waitUntil([&] { return work.started().size() == 5; }));
    EXPECT_EQ(work.started(), (QStringList{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"),
                                           QStringLiteral("d1"), QStringLiteral("a2")}));
}

/// A stand-in for the page reader: it notes in the log when it starts and ends reading its page (a label), takes
/// a while, and writes an outline.
class FakeReader
{
public:
    // The script takes the whole of its input as the label, so the tests pass a label where a page
    // would go. It sleeps 0.2 seconds between its two log entries to give other readers time to
    // overlap or to queue. The full paths of cat and sleep keep it independent of the PATH it is
    // started with.
    FakeReader()
    {
        QFile script(program());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nlabel=$(/bin/cat)\necho \"$label+\" >> '" + QFile::encodeName(logPath())
                     + "'\n/bin/sleep 0.2\necho \"$label-\" >> '" + QFile::encodeName(logPath())
                     + "'\nprintf 'C1:x'\n");
        // Closed before it is made executable and run: Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }

    QString program() const { return m_folder.filePath(QStringLiteral("reader")); }
    /// The starts ("a1+") and ends ("a1-") in the order they came.
    QStringList log() const
    {
        // Until the first reader has written, there is no log file; the open fails, nothing is
        // read and the list is empty. readAll relies on that when it waits for the first entry.
        QFile file(logPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    /// The most readers that ran at once.
    int mostAtOnce() const
    {
        // Counts up at each start and down at each end. For a1+, b1+, a1-, c1+ the count goes 1,
        // 2, 1, 2, so the most is 2.
        int running = 0;
        int most = 0;
        for (const QString &entry : log()) {
            running += entry.endsWith(QLatin1Char('+')) ? 1 : -1;
            most = std::max(most, running);
        }
        return most;
    }

private:
    QString logPath() const { return m_folder.filePath(QStringLiteral("log")); }

    QTemporaryDir m_folder;
};

/// Reads each labelled page (its user the label's first letter) on a thread of its own, the first alone at first.
void readAll(PageReader &reader, const FakeReader &fake, const QStringList &labels)
{
    // A pool of its own with a thread for each label, because read() blocks until the page is
    // read. With fewer threads, labels would queue here and not in the PageReader under test.
    QThreadPool threads;
    threads.setMaxThreadCount(int(labels.size()));
    const auto read = [&](const QString &label) {
        threads.start([&reader, label] { reader.read(label.left(1), label.toUtf8()); });
    };
    read(labels.first());
    // Once the first start is logged, the first page holds its turn and sleeps. The others then
    // come while it runs and have to wait for a turn where the reader allows one at a time.
    ASSERT_TRUE(waitUntil([&] { return !fake.log().isEmpty(); }));
    for (const QString &label : labels.mid(1))
        read(label);
    // The threads use the caller's reader by reference, so they have to be done before this
    // returns; the log is complete then as well.
    threads.waitForDone();
}

// Four pages leave eight entries, a start and an end each. The most at once has to be exactly 2:
// more would break the limit, and fewer would mean that pages are read one after the other.
TEST(PageReader, ReadsAtMostSoManyPagesAtOnce)
{
    FakeReader fake;
    PageReader reader({.parsesAtOnce = 2}, fake.program());
    readAll(reader, fake, {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("c1")});
    EXPECT_EQ(fake.log().size(), 8);
    EXPECT_EQ(fake.mostAtOnce(), 2);
}

// a1 holds the only turn while a2, a3 and b1 come to wait. b1 is next, because a has had a turn.
// The order of a2 and a3 is left unchecked, since each comes on its own thread and either may be
// first.
TEST(PageReader, AFreeTurnGoesToTheUserWhoHadNone)
{
    FakeReader fake;
    PageReader reader({.parsesAtOnce = 1}, fake.program());
    readAll(reader, fake, {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("b1")});
    const QStringList log = fake.log();
    ASSERT_EQ(log.size(), 8);
    EXPECT_EQ(log.mid(0, 4), (QStringList{QStringLiteral("a1+"), QStringLiteral("a1-"), QStringLiteral("b1+"),
                                          QStringLiteral("b1-")}));
}

struct AddressCase
{
    const char *address;
    bool isPublic;
};

class FetchAddressList : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(FetchAddressList, TakesOnlyPublicUnicast)
{
    EXPECT_EQ(FetchAddresses::isPublic(QHostAddress(QString::fromLatin1(GetParam().address))), GetParam().isPublic)
        << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FetchAddressList,
    ::testing::Values(AddressCase{"93.184.216.34", true}, AddressCase{"8.8.8.8", true}, AddressCase{"172.32.0.1", true},
                      AddressCase{"100.128.0.1", true}, AddressCase{"2606:4700::1111", true},
                      AddressCase{"2001:4860:4860::8888", true}, AddressCase{"::ffff:8.8.8.8", true},
                      AddressCase{"2002:0808:0808::1", true}, AddressCase{"127.0.0.1", false},
                      AddressCase{"127.255.0.9", false}, AddressCase{"0.0.0.0", false}, AddressCase{"10.0.0.1", false},
                      AddressCase{"172.16.0.1", false}, AddressCase{"172.31.255.255", false},
                      AddressCase{"192.168.1.1", false}, AddressCase{"100.64.0.1", false},
                      AddressCase{"100.127.255.255", false}, AddressCase{"169.254.169.254", false},
                      AddressCase{"224.0.0.251", false}, AddressCase{"240.0.0.1", false},
                      AddressCase{"255.255.255.255", false}, AddressCase{"198.18.0.1", false},
                      AddressCase{"::1", false}, AddressCase{"::", false}, AddressCase{"fc00::1", false},
                      AddressCase{"fd12:3456::1", false}, AddressCase{"fe80::1", false}, AddressCase{"ff02::1", false},
                      AddressCase{"::ffff:127.0.0.1", false}, AddressCase{"::ffff:10.0.0.1", false},
                      AddressCase{"::ffff:169.254.169.254", false}, AddressCase{"::127.0.0.1", false},
                      AddressCase{"64:ff9b::a9fe:a9fe", false}, AddressCase{"64:ff9b::808:808", true},
                      AddressCase{"2002:7f00:0001::1", false}, AddressCase{"2002:a9fe:a9fe::1", false},
                      AddressCase{"2001:0:4136:e378::1", false}, AddressCase{"2001:db8::1", false}));

/// The page read as the fetcher reads it, by a reader of its own.
ReadablePage readPage(const QByteArray &html, const ReadLimits &limits = {})
{
    // Two steps: the PageReader turns the page into an outline under the limits, and
    // ReadablePages::read makes title, text and the rest from that outline. A page that is refused
    // leaves as an UnreadablePage exception. The user's name does not matter here, as there is no
    // one to take turns with.
    PageReader reader(limits);
    return ReadablePages::read(reader.read(QStringLiteral("user_a"), html));
}

PageLimits markupLimits(const ReadLimits &limits)
{
    // Filled by position: depth, elements, attributes of one element, attributes in all. The order
    // has to stay that of PageLimits' fields, or a count would be held against the wrong limit.
    // With it the markup check is run directly under the same limits as the reader.
    return {limits.maxDepth, std::size_t(limits.maxElements), limits.maxAttributesPerElement,
            std::size_t(limits.maxAttributes)};
}

TEST(ReadablePages, PrefersTitleThenH1AndReadsJsonLdAuthorsAndTimeElements)
{
    // The page has no title element and no og:title, so the h1 serves. The author is found in a
    // list of objects inside a list, and a date without a time stays a plain date.
    const ReadablePage page = readPage(R"(<html><head><script type="application/ld+json">
[{"@type":"Article","author":[{"@type":"Person","name":"Ada Lovelace"}],"datePublished":"2024-03-05"}]
</script></head><body><h1>Heading</h1><p>Text</p></body></html>)");
    EXPECT_EQ(page.title, QStringLiteral("Heading"));
    EXPECT_EQ(page.author, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(page.publishDate, QStringLiteral("2024-03-05"));
    // A time element with a blank datetime is passed over and the next one is taken, so an empty
    // value does not end the search.
    EXPECT_EQ(
        readPage("<title> Tab </title><time datetime=\" \">x</time><time datetime=\"2023-01-02T03:04:05Z\">y</time>")
            .publishDate,
        QStringLiteral("2023-01-02T03:04:05Z"));
    EXPECT_EQ(readPage("<title> Tab </title>").title, QStringLiteral("Tab"));
    // Names of meta elements are compared without regard to case or outer spaces, their contents
    // are trimmed, and the first of two authors wins.
    EXPECT_EQ(readPage("<meta name=\" Author \" content=\" Grace \"><meta name=\"author\" content=\"Later\">").author,
              QStringLiteral("Grace"));
    // A date written out in words is given up, not guessed at.
    EXPECT_EQ(ReadablePages::normalizedDate(QStringLiteral("5 March 2024")), std::nullopt);
}

/// Where a page past the limits is refused: by its markup, counted before the parse, or by the parse and the
/// tree it builds.
enum class RefusedBy {
    nothing,
    markup,
    parse,
};

// A page and the limits to read it under; empty braces mean the default limits. Cases that lower a
// limit do so to reach it with a small page.
struct PageShapeCase
{
    const char *name;
    QByteArray page;
    ReadLimits limits;
    RefusedBy refusedBy;
};

// GoogleTest calls this when it prints a parameter. Without it a failure would show the raw bytes
// of the struct, which say nothing about which shape failed.
void PrintTo(const PageShapeCase &shape, std::ostream *out)
{
    *out << shape.name;
}

class ReadablePageShapes : public ::testing::TestWithParam<PageShapeCase>
{
};

TEST_P(ReadablePageShapes, AreReadOrRefusedWithoutCrashing)
{
    const PageShapeCase &shape = GetParam();
    const std::string_view markup(shape.page.constData(), std::size_t(shape.page.size()));
    if (shape.refusedBy == RefusedBy::markup) {
        // A page refused by its markup is tried twice: the check by itself names the reason with
        // PageTooComplex, and the whole reader has to refuse it too, as UnreadablePage.
        EXPECT_THROW(MarkupCount::check(markup, markupLimits(shape.limits)), PageTooComplex);
        EXPECT_THROW(readPage(shape.page, shape.limits), UnreadablePage);
        return;
    }
    // The other shapes have to pass the markup check. For a parse case this shows that the refusal
    // really comes from the later step; for a readable one, that the count does not take harmless
    // markup for deep nesting.
    EXPECT_NO_THROW(MarkupCount::check(markup, markupLimits(shape.limits)));
#if defined(__SANITIZE_ADDRESS__)
    // Only the cases that set a memory limit of their own are skipped, and only after the markup
    // check above has run.
    if (shape.limits.parseMemory != ReadLimits{}.parseMemory)
        GTEST_SKIP() << "the reader's memory is not limited under AddressSanitizer";
#endif
    if (shape.refusedBy == RefusedBy::parse)
        EXPECT_THROW(readPage(shape.page, shape.limits), UnreadablePage);
    else
        EXPECT_TRUE(readPage(shape.page, shape.limits).text.contains(QStringLiteral("x")));
}

/// Twenty formatting elements closed by the end of their paragraph, then paragraphs: the parser opens a copy of
/// each in every paragraph, a hundred elements of markup becoming two thousand.
QByteArray formattingCopies()
{
    // The markup has 121 elements, 1 + 20 + 100, while the tree gets 20 copies in each of 100
    // paragraphs. A limit of 1000 thus lets the markup pass and stops the parse. The ids differ
    // because HTML keeps at most three identical formatting elements for copying; without them
    // there would be three copies a paragraph.
    QByteArray page = "<p>";
    for (int i = 0; i < 20; ++i)
        page += "<b id=" + QByteArray::number(i) + ">";
    return page + "</p>" + QByteArray("<p>x</p>").repeated(100);
}

/// Text inside 500 open elements, which gumbo reads a character at a time, walking the open elements for each:
/// within the markup limits, and seconds of work for 4 MiB.
QByteArray slowText()
{
    return QByteArray("<div>").repeated(500) + "<b>" + QByteArray(4 * 1024 * 1024, 'x');
}

constexpr qsizetype mebibyte = 1024 * 1024;

// A case's name begins with the outcome it expects: markup, parse or read. Under the default
// limits 500 nested divs are read and 600 are refused, so the counts of 600 and the 300 pairs lie
// just past the depth limit. The attribute case has 400 paragraphs of three, 1200 against a limit
// of 1000. Each readable page holds an "x" in its text, because that is what the test looks for.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadablePageShapes,
    ::testing::Values(
        PageShapeCase{"markupNestedDivs", QByteArray("<div>").repeated(100'000) + "x", {}, RefusedBy::markup},
        PageShapeCase{"markupAttributesOfOneElement", attributeHeavy(160'000), {}, RefusedBy::markup},
        PageShapeCase{"markupAttributesOfAnEndTag", "<div>x</div" + attributeHeavy(300).mid(16), {}, RefusedBy::markup},
        PageShapeCase{"markupAttributesInAll",
                      QByteArray("<p a=1 b=2 c=3>x</p>").repeated(400),
                      {.maxAttributes = 1000},
                      RefusedBy::markup},
        PageShapeCase{"markupElements",
                      QByteArray("<p>x</p>").repeated(2000),
                      {.maxElements = 1000},
                      RefusedBy::markup},
        // An end tag that cannot reach its element past a table cell closes nothing, so the divs nest although
        // the markup seems to close them; "<div/>" is an open div.
        PageShapeCase{"markupNestingPastATableCell",
                      QByteArray("<div><table><td>x</div></table>").repeated(600),
                      {},
                      RefusedBy::markup},
        PageShapeCase{"markupSelfClosedDivs", QByteArray("<div/>").repeated(600) + "x", {}, RefusedBy::markup},
        // The markup read as the tokenizer reads it: a comment ends at "--!>" too; inside SVG a style element holds
        // markup; a select drops a raw-text tag, whose text is then markup.
        PageShapeCase{"markupDivsAfterACommentEndedByBang",
                      "<!-- x --!>" + QByteArray("<div>").repeated(600) + "-->x",
                      {},
                      RefusedBy::markup},
        PageShapeCase{"markupGroupsInsideAnSvgStyle",
                      "<svg><style>" + QByteArray("<g>").repeated(600) + "</style></svg>x",
                      {},
                      RefusedBy::markup},
        PageShapeCase{"markupDivsAfterARawTagInASelect",
                      "<select><xmp></select>" + QByteArray("<div>").repeated(600) + "</xmp>x",
                      {},
                      RefusedBy::markup},
        // Elements that close their own kind nest outside it: ruby parts outside a ruby, list items inside
        // definitions and the other way round; a form's end leaves open what it holds; a heading's end closes
        // the heading inside it.
        PageShapeCase{"markupRubyPartsOutsideARuby", QByteArray("<rp>").repeated(600) + "x", {}, RefusedBy::markup},
        PageShapeCase{"markupListItemsInsideDefinitions",
                      QByteArray("<li><dd>").repeated(300) + "x",
                      {},
                      RefusedBy::markup},
        PageShapeCase{"markupDivsLeftOpenByFormEnds",
                      QByteArray("<form><div></form>").repeated(600) + "x",
                      {},
                      RefusedBy::markup},
        PageShapeCase{"markupHeadingsClosingInnerOnes",
                      QByteArray("<h2><span><h1></h2>").repeated(300) + "x",
                      {},
                      RefusedBy::markup},
        PageShapeCase{"parseFormattingCopies", formattingCopies(), {.maxElements = 1000}, RefusedBy::parse},
        PageShapeCase{"parseTime",
                      QByteArray("<p>x</p>").repeated(200),
                      {.parseTime = std::chrono::milliseconds(0)},
                      RefusedBy::parse},
        // gumbo's work on each character escapes any budget it could check itself; the reader is stopped.
        PageShapeCase{"parseTimeOfSlowText",
                      slowText(),
                      {.parseTime = std::chrono::milliseconds(300)},
                      RefusedBy::parse},
        PageShapeCase{"parseMemory",
                      QByteArray("<p>x</p>").repeated(20'000),
                      {.parseMemory = 256 * 1024},
                      RefusedBy::parse},
        // Comments are no elements, and every byte of them counts: 700,000 take about 150 MiB.
        PageShapeCase{"parseMemoryOfComments",
                      QByteArray("<!---->").repeated(700'000) + "<p>x</p>",
                      {.parseMemory = 128 * mebibyte},
                      RefusedBy::parse},
        PageShapeCase{"readNestedDivsWithinTheLimit", QByteArray("<div>").repeated(500) + "x", {}, RefusedBy::nothing},
        PageShapeCase{"readUnclosedSpansInClosedDivs",
                      QByteArray("<div><span>x</div>").repeated(2000),
                      {},
                      RefusedBy::nothing},
        PageShapeCase{"readSelfClosedSvgPaths",
                      "<svg>" + QByteArray("<path d=\"M0 0\"/>").repeated(2000) + "</svg><p>x</p>",
                      {},
                      RefusedBy::nothing},
        PageShapeCase{"readSvgsWithTitlesAndStyles",
                      QByteArray("<svg><title>t</title><style>.a { fill: red }</style><path d=\"M0\"/></svg><p>x</p>")
                          .repeated(600),
                      {},
                      RefusedBy::nothing},
        PageShapeCase{
            "readTagsInQuotesCommentsAndScripts",
            QByteArray("<p title=\"<div><div>\">x</p><!-- <div> --><script>'<div><div>'</script>").repeated(600),
            {},
            RefusedBy::nothing},
        PageShapeCase{"readCommentsEndedByBang",
                      QByteArray("<!-- <div> --!><p>x</p>").repeated(600),
                      {},
                      RefusedBy::nothing},
        PageShapeCase{"readListsWithoutEndTags",
                      "<ul>" + QByteArray("<li>x").repeated(2000) + "</ul><dl>"
                          + QByteArray("<dt>x<dd>y").repeated(1000) + "</dl>",
                      {},
                      RefusedBy::nothing},
        PageShapeCase{"readRubiesWithoutEndTags",
                      QByteArray("<ruby>a<rp>(<rt>x<rp>)</ruby>").repeated(600),
                      {},
                      RefusedBy::nothing}),
    [](const auto &info) { return std::string(info.param.name); });

// A page whose text is too long is cut, not refused: of 250,000 characters exactly the first
// 200,000 remain.
TEST(ReadablePages, CutsTheTextAt200000Characters)
{
    const QByteArray body = "<p>" + QByteArray(250'000, 'x') + "</p>";
    EXPECT_EQ(readPage(body).text.size(), 200'000);
}

} // namespace
