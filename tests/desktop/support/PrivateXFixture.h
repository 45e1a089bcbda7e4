#pragma once

#include "desktop/X11Connection.h"
#include "tests/desktop/support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <memory>

/// A private X server with two clients: connection, the one the code under test uses, and other, the one the
/// test acts through as other applications and the window manager would. Skips when Xvfb does not start.
class PrivateXFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (server.display().isEmpty())
            GTEST_SKIP() << "Xvfb did not start";
        connection = X11Connection::open(server.display());
        other = X11Connection::open(server.display());
        ASSERT_TRUE(connection && other);
    }

    PrivateXServer server;
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11Connection> other;
};
