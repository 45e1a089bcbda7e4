/*
 * Checks how a deployment address becomes the address of a WebSocket endpoint, and which addresses
 * are refused with an error that says why.
 */
#include "platform/backend/BackendClientError.h"
#include "platform/backend/WebSocketChannel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(WebSocketChannelTest, DeploymentAddressesMapToWebSocketEndpoints)
{
    struct Case
    {
        const char *deployment;
        const char *endpoint;
    };
    // http becomes ws and https becomes wss, in any letter case. The path "ws" is added when there
    // is none or when it ends in a slash; a path such as "custom" is kept.
    const Case cases[] = {
        {"ws://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"},
        {"ws://localhost:8787/", "ws://localhost:8787/ws"},
        {"ws://[::1]:8787", "ws://[::1]:8787/ws"},
        {"ws://127.0.0.1:8787/custom", "ws://127.0.0.1:8787/custom"},
        {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"},
        {"wss://backend.example.com", "wss://backend.example.com/ws"},
        {"https://backend.example.com/folivo/", "wss://backend.example.com/folivo/ws"},
        {"HTTPS://backend.example.com", "wss://backend.example.com/ws"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.deployment);
        EXPECT_EQ(WebSocketChannel::endpointFor(item.deployment), QUrl(item.endpoint));
    }
}

TEST(WebSocketChannelTest, RefusesAddressesItMayNotUse)
{
    struct Case
    {
        const char *deployment;
        const char *reason;
    };
    // Unencrypted schemes are accepted only for the loopback host. A name that merely begins with
    // "localhost" is another host, and so is a machine on the local network.
    const Case cases[] = {
        {"ws://backend.example.com", "only allowed to this computer"},
        {"http://192.168.1.20:8787", "only allowed to this computer"},
        {"ws://localhost.example.com", "only allowed to this computer"},
        {"ftp://backend.example.com", "Unsupported"},
        {"local:", "not valid"},
        {"", "not valid"},
        {"not an address", "not valid"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.deployment);
        // Caught by hand because the message is checked too; ADD_FAILURE lets the remaining cases
        // run.
        try {
            WebSocketChannel::endpointFor(item.deployment);
            ADD_FAILURE() << "accepted";
        } catch (const BackendClientError &error) {
            EXPECT_TRUE(error.message().contains(item.reason)) << error.message().toStdString();
        }
    }
}

} // namespace
