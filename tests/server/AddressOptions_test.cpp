// The address options of folivo-backend run as its own process: --trusted-proxy and --mail-from.

#include "FrontClients.h"
#include "StandaloneProcessTest.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

class AddressOptionsTest : public StandaloneProcessTest
{
protected:
    // Hides the base class's start and calls it with the full argument list. The port is chosen
    // first because both --listen and signInFor need the same number.
    void start(const QStringList &extra)
    {
        port = freePort();
        StandaloneProcessTest::start(QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--data",
                                                 path("data")}
                                     + extra);
    }

    /// The status of a wrong sign-in of ada that the proxy forwarded for the address.
    int signInFor(const QByteArray &forwardedFor)
    {
        RawConnection connection(port);
        if (!connection.connected())
            return 0;
        const QByteArray body = R"({"email":"ada@example.com","password":"guess"})";
        connection.send("POST /api/auth/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "X-Forwarded-For: "
                        + forwardedFor + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Returns 0 when no answer arrives, as when the connection fails. No HTTP status is 0, so
        // the caller's comparison fails either way.
        return connection.answered(1) ? connection.statuses().first() : 0;
    }

    quint16 port = 0;
};

TEST_F(AddressOptionsTest, TheProxysClientsCountByTheForwardedAddress)
{
    // The test connects over loopback, so it plays the part of the trusted proxy itself.
    start({"--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(waitUntilServing());
    for (int attempt = 0; attempt < 10; ++attempt)
        ASSERT_EQ(signInFor("198.51.100.1"), 401);
    EXPECT_EQ(signInFor("198.51.100.1"), 429);
    // Still 401 after eleven requests from the same peer, which shows that the count belongs to
    // the forwarded address and not to the connection's.
    EXPECT_EQ(signInFor("198.51.100.2"), 401);
}

struct RefusedOption
{
    const char *option;
    const char *value;
};

class RefusedAddressOptions : public AddressOptionsTest, public ::testing::WithParamInterface<RefusedOption>
{
};

TEST_P(RefusedAddressOptions, EndWithAUsageErrorNamingTheOption)
{
    // There is no wait for serving here, as the process has to exit by itself within 20 seconds.
    start({GetParam().option, GetParam().value});
    ASSERT_TRUE(server.waitForFinished(20'000));
    EXPECT_EQ(server.exitCode(), 2);
    EXPECT_TRUE(server.readAllStandardError().contains(GetParam().option));
}

// Among the refused values are a host name and an address with a port for the proxy, and a display
// name and an address without a domain for the sender.
INSTANTIATE_TEST_SUITE_P(Values, RefusedAddressOptions,
                         ::testing::Values(RefusedOption{"--trusted-proxy", "proxy.example"},
                                           RefusedOption{"--trusted-proxy", "127.0.0.1:8080"},
                                           RefusedOption{"--trusted-proxy", ""},
                                           RefusedOption{"--mail-from", "a@x>,<b@y"},
                                           RefusedOption{"--mail-from", "Folivo <no-reply@example.com>"},
                                           RefusedOption{"--mail-from", "no-reply"}));

} // namespace
