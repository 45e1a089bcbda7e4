#pragma once

#include "tests/desktop/support/FakePortal.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>

/// A session bus of the test's own with the client connection the code under test uses; a fake portal joins it
/// on a connection of its own. Skips when dbus-daemon does not start.
class PrivateBusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
        client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
    }

    /// Call after releasing what uses the connections.
    void TearDown() override
    {
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    /// A new connection for a fake portal.
    QDBusConnection portalConnection() const
    {
        return QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> client;
};
