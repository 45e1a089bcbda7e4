/*
 * Runs the link service from a link to finished notes or a citation, with local fake servers in
 * place of the web, the video site and the language model. Ordinary pages are fetched through the
 * embedded backend, whose reading supplies text, title and citation details; links with a video id
 * go to the fake video site instead. Answers have to be registered before the service is called,
 * since the tests then compare its result and the requests the fakes recorded. Failures arrive as
 * exceptions, which a helper turns into their messages.
 */
#include "app/import-export/LinkFetchError.h"
#include "app/import-export/LinkService.h"
#include "app/import-export/VideoSiteFetcher.h"
#include "app/import-export/support/SignedInModelFixture.h"
#include "server/LinkFetcher.h"
#include "support/FakeWebSite.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The metadata here is what the citation test expects back: title, site name, author and
// publication date. The single paragraph is the text expected in the notes prompt.
const QByteArray articlePage = R"(<html><head><title>Rising Seas</title>
<meta property="og:site_name" content="Ocean Daily"><meta name="author" content="Mary Ann Smith">
<meta property="article:published_time" content="2024-03-05"></head>
<body><article><p>The sea rose again.</p></article></body></html>)";

/// A signed-in link service over the embedded backend (which may fetch loopback pages), whose model is the
/// fake endpoint and whose video site is a fake site too.
class LinkServiceTest : public SignedInModelFixture
{
protected:
    LinkServiceTest() : SignedInModelFixture(QStringLiteral("user_links")) {}

    void SetUp() override
    {
        // The expected citations spell out months in English, as in "March 5", so the default
        // locale is fixed instead of taken from the machine. It is process-wide, which is why
        // TearDown sets it again.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SignedInModelFixture::SetUp();
        // The fake pages are served from this machine, an address range the fetcher has to be told
        // to accept.
        LinkFetcher::configure(server->core(), LinkFetchSettings{.allowPrivateAddresses = true});
        VideoSite site;
        site.baseAddress = QUrl(videoSite.origin());
        site.mainDomain = QStringLiteral("127.0.0.1");
        links = std::make_unique<LinkService>(
            site, std::make_shared<NetworkVideoSiteFetcher>(site.baseAddress, site.mainDomain));
        links->configure(convex.get(), groq.get());
    }

    void TearDown() override
    {
        // The service goes before the backend and the model service it was configured with.
        links.reset();
        SignedInModelFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // Runs the task to its end and returns the message of the link error it throws. A task that
    // succeeds gives "(no error)", so the comparison fails with readable text; other exception
    // types pass through to the test.
    QString failureOf(QCoro::Task<QString> task)
    {
        try {
            runTask(std::move(task));
        } catch (const LinkFetchError &error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }

    // Reads the latest request, so at least one must have been sent.
    QJsonArray sentMessages() const
    {
        return endpoint.requests().last().json().value(QLatin1String("messages")).toArray();
    }

    FakeWebSite pages;
    FakeWebSite videoSite;
    std::unique_ptr<LinkService> links;
};

TEST_F(LinkServiceTest, TakesNotesOnAPageWithTheBackendsTextTitleAndAddress)
{
    pages.answer("/seas", 200, articlePage);
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("- The sea rose.\n\u2014 [Rising Seas](url)")));
    const QString url = pages.origin() + QStringLiteral("/seas");
    // The reply comes back unchanged: "(url)" is literal text from the fake model, and the service
    // does not fill it in.
    EXPECT_EQ(runTask(links->takeNotes(url)), QStringLiteral("- The sea rose.\n\u2014 [Rising Seas](url)"));
    const QJsonArray messages = sentMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0)[u"content"].toString(),
              QStringLiteral("You are a helpful note-taking assistant. Return only the notes in markdown format."));
    // The prompt must hold the paragraph's plain text and the page's title, not its HTML.
    EXPECT_EQ(messages.at(1)[u"content"].toString(),
              LinkService::notesPrompt(QStringLiteral("The sea rose again."), url, QStringLiteral("Rising Seas")));
}

TEST_F(LinkServiceTest, CitesAPageFromWhatTheBackendRead)
{
    pages.answer("/seas", 200, articlePage);
    const QString url = pages.origin() + QStringLiteral("/seas");
    // "Mary Ann Smith" turns into "Smith, M. A." and 2024-03-05 into "2024, March 5". No model
    // reply is queued, as the citation comes from the page's metadata.
    EXPECT_EQ(runTask(links->cite(url, CitationFormat::apa)),
              QStringLiteral("Smith, M. A. (2024, March 5). *Rising Seas*. Ocean Daily. ") + url);
}

struct WebFailureCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char *name;
    int status;
    QString message;
};

class LinkServiceWebFailures : public LinkServiceTest, public ::testing::WithParamInterface<WebFailureCase>
{
};

TEST_P(LinkServiceWebFailures, BecomeTheirErrors)
{
    pages.answer("/p", GetParam().status, "<p>no</p>");
    EXPECT_EQ(failureOf(links->takeNotes(pages.origin() + QStringLiteral("/p"))), GetParam().message);
    // A page that could not be read must not cost a model request.
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LinkServiceWebFailures,
    ::testing::Values(WebFailureCase{"notFound", 404, QStringLiteral("Page not found (404)")},
                      WebFailureCase{"forbidden", 403, QStringLiteral("Access denied")},
                      WebFailureCase{"paywall", 402, QStringLiteral("Content is behind a paywall")},
                      WebFailureCase{"other", 500, QStringLiteral("The page answered with HTTP 500.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkServiceTest, AReplyWithoutTextFailsToGenerateNotes)
{
    pages.answer("/seas", 200, articlePage);
    // A reply that asks for a tool call and has no content: well formed, but with nothing to use
    // as notes.
    const QJsonArray calls{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")},
                    {QStringLiteral("type"), QStringLiteral("function")},
                    {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), QStringLiteral("f")},
                                                             {QStringLiteral("arguments"), QStringLiteral("{}")}}}}};
    endpoint.enqueue(FakeChatEndpoint::message(
        {{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("tool_calls"), calls}},
        QStringLiteral("tool_calls")));
    EXPECT_EQ(failureOf(links->takeNotes(pages.origin() + QStringLiteral("/seas"))),
              QStringLiteral("Failed to generate notes"));
}

TEST_F(LinkServiceTest, VideoLinksAreCitedWithTheCanonicalWatchAddress)
{
    // The fake answers by path and query together, so the service has to ask for exactly these two
    // addresses, the watch page and the English transcript.
    videoSite.answer("/watch?v=abcdefghijk", 200,
                     R"("title":"Deep Currents","ownerChannelName":"Sea Lab","publishDate":"2024-02-01")");
    videoSite.answer("/api/timedtext?v=abcdefghijk&lang=en&fmt=srv3", 200,
                     "<transcript><text>" + QByteArray(60, 'a') + "</text></transcript>", "text/xml");
    // The embed link is rewritten to the https watch form and loses its autoplay parameter; the
    // date comes from publishDate.
    EXPECT_EQ(
        runTask(links->cite(QStringLiteral("http://127.0.0.1/embed/abcdefghijk?autoplay=1"), CitationFormat::chicago)),
        QStringLiteral("\"Deep Currents.\" YouTube. February 1, 2024. https://127.0.0.1/watch?v=abcdefghijk."));
    EXPECT_TRUE(pages.requests().isEmpty());
}

TEST_F(LinkServiceTest, LinksThatYieldNoVideoIdAreReadAsPages)
{
    // The host matches in all three links. The first has an id of five characters instead of
    // eleven and the second uses a path form that is not recognised, so neither gives an id.
    EXPECT_EQ(links->videoIdOf(QStringLiteral("http://127.0.0.1/watch?v=short")), std::nullopt);
    EXPECT_EQ(links->videoIdOf(QStringLiteral("http://127.0.0.1/v/abcdefghijk")), std::nullopt);
    EXPECT_EQ(links->videoIdOf(QStringLiteral("http://127.0.0.1/watch?v=abcdefghijk")), QStringLiteral("abcdefghijk"));
}

TEST_F(LinkServiceTest, WithoutItsGatewaysItIsNotAuthenticated)
{
    // Replaces the gateways SetUp passed in, leaving the service as it is when nobody is signed
    // in.
    links->configure(nullptr, nullptr);
    EXPECT_EQ(failureOf(links->takeNotes(QStringLiteral("https://example.com/"))), QStringLiteral("Not authenticated"));
    EXPECT_EQ(failureOf(links->generateNotes(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("t"))),
              QStringLiteral("Not authenticated"));
}

TEST(LinkNotesPrompt, SendsAtMost30000CharactersOfContent)
{
    // The two letters make the cut visible: the prompt must end after the last "a", so a single
    // "b" getting through would break the comparison of its ending.
    const QString content = QString(30000, u'a') + QString(15000, u'b');
    const QString prompt = LinkService::notesPrompt(content, QStringLiteral("https://x.example/"), QStringLiteral("T"));
    EXPECT_TRUE(
        prompt.startsWith(QStringLiteral("You are taking notes on the following content.\n\nFORMATTING RULES")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Source URL: https://x.example/\nSource Title: T\n\nContent:\n")
                                + QString(30000, u'a')));
    EXPECT_TRUE(prompt.contains(QStringLiteral("- End with a source reference line in format: \u2014 [Title](url)\n")));
}

} // namespace
