/*
 * Starts the server with a list of permitted origins and checks which WebSocket handshakes it
 * upgrades. Each test starts the process through the fixture, then either waits until it serves
 * and compares handshake statuses, 101 for accepted and 403 for refused, or waits for it to exit
 * over a bad option. The fixture's port links the two steps, so start has to run before
 * upgradeStatus.
 */
#include "FrontClients.h"
#include "StandaloneProcessTest.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// folivo-backend run as its own process, with the web page origins it is given.
class AllowedOriginsTest : public StandaloneProcessTest
{
protected:
    void start(const QStringList &origins)
    {
        port = freePort();
        QStringList arguments{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--data", path("data")};
        // The option is repeated once per origin, so an empty list leaves it out altogether.
        for (const QString &origin : origins)
            arguments << "--allow-origin" << origin;
        StandaloneProcessTest::start(arguments);
    }

    bool serving() { return waitUntilServing(); }

    int upgradeStatus(const QByteArray &origin)
    {
        RawConnection connection(port);
        if (!connection.connected())
            return 0;
        connection.send(webSocketHandshake(origin));
        return connection.answered(1) ? connection.statuses().first() : 0;
    }

    quint16 port = 0;
};

TEST_F(AllowedOriginsTest, WebPagesConnectOnlyFromTheOriginsGiven)
{
    // The first origin differs from the one sent below in case, default port and trailing slash,
    // yet has to match it. For localhost the port decides: 3000 is accepted, 3001 is not.
    start({"HTTPS://App.Example:443/", "http://localhost:3000"});
    ASSERT_TRUE(serving());
    EXPECT_EQ(upgradeStatus({}), 101); // a native client
    EXPECT_EQ(upgradeStatus("https://app.example"), 101);
    EXPECT_EQ(upgradeStatus("http://localhost:3000"), 101);
    EXPECT_EQ(upgradeStatus("http://localhost:3001"), 403);
    EXPECT_EQ(upgradeStatus("https://evil.example"), 403);
}

TEST_F(AllowedOriginsTest, WithoutOriginsGivenNoWebPageConnects)
{
    start({});
    ASSERT_TRUE(serving());
    EXPECT_EQ(upgradeStatus({}), 101);
    EXPECT_EQ(upgradeStatus("https://app.example"), 403);
}

TEST_F(AllowedOriginsTest, AnythingButAnOriginIsRefused)
{
    // The values have, in turn, a path, a scheme other than http or https, no scheme, and no host.
    for (const char *origin : {"https://app.example/path", "ftp://app.example", "app.example", "https://"}) {
        SCOPED_TRACE(origin);
        start({origin});
        // The next round reuses the same process object, so this one must have ended first.
        ASSERT_TRUE(server.waitForFinished(20'000));
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_TRUE(server.readAllStandardError().contains("--allow-origin"));
    }
}

} // namespace
