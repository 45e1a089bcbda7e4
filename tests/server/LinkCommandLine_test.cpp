/*
 * Runs the server as a separate process and checks what it does when asked to read a page on the
 * loopback address, with and without the option that allows it. The test plays both sides: it
 * serves the page, and it is the client that logs in and asks for it. The port is known once the
 * server has printed it, so startServer() comes before the client is made.
 */
#include "StandaloneProcessTest.h"

#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "support/FakeWebSite.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Takes the token by value so that the coroutine owns its copy.
QCoro::Task<QString> linkToken(QString token)
{
    co_return token;
}
QCoro::Task<void> noRefresh()
{
    co_return;
}

struct AllowCase
{
    const char *name;
    QStringList options;
    bool reads;
};

/// folivo-backend as a process of its own asked to read a page of this test on 127.0.0.1: refused unless it
/// runs with --fetch-allow-private.
class LinkCommandLine : public StandaloneProcessTest, public ::testing::WithParamInterface<AllowCase>
{
protected:
    void TearDown() override
    {
        // The client is let go before the base class cleans up.
        client.reset();
        StandaloneProcessTest::TearDown();
    }

    // Port 0 lets the system pick a free one. Returns 0 if the process ends or 20 seconds pass
    // without the line.
    quint16 startServer(const QStringList &options)
    {
        start(QStringList{"--listen", "127.0.0.1:0", "--data", data()} + options);
        static const QRegularExpression serving(QStringLiteral("Serving .* port (\\d+)\\n"));
        QString output;
        QRegularExpressionMatch match;
        waitUntil(
            [&] {
                // Output can arrive in pieces, so it is collected. The newline in the pattern
                // keeps a port cut off after "87" from matching.
                output += QString::fromUtf8(server.readAllStandardOutput());
                match = serving.match(output);
                return match.hasMatch() || server.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(20));
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    DefaultBackendConnector connector;
    std::unique_ptr<BackendClient> client;
};

TEST_P(LinkCommandLine, ReadsLoopbackPagesOnlyWhenAllowed)
{
    FakeWebSite site;
    site.answer("/page", 200, "<html><head><title>Local page</title></head><body><p>Inside.</p></body></html>");
    const QString token = mintToken(QStringLiteral("ada"));
    const quint16 port = startServer(GetParam().options);
    ASSERT_NE(port, 0);
    client = connector.createClient(
        QStringLiteral("ws://127.0.0.1:%1").arg(port),
        CredentialSource{[token] { return linkToken(token); }, [token] { return linkToken(token); }, noRefresh});
    runTask(client->login());
    const QJsonObject args{{QStringLiteral("url"), site.origin() + QStringLiteral("/page")}};
    const QJsonObject answer = runTask(client->action(QStringLiteral("links:fetchContent"), args)).toObject();
    EXPECT_EQ(answer.value(u"success").toBool(), GetParam().reads);
    EXPECT_EQ(answer.value(u"title").toString(), GetParam().reads ? QStringLiteral("Local page") : QString());
    // No request may reach the site in the refused case; an error after reading the page would not
    // be enough.
    EXPECT_EQ(site.requests().size(), GetParam().reads ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Options, LinkCommandLine,
                         ::testing::Values(AllowCase{"refusedByDefault", {}, false},
                                           AllowCase{"allowPrivate", {"--fetch-allow-private"}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
