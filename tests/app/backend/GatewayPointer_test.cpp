/*
 * Checks that a GatewayPointer and a copy of it follow a ConvexService without owning it, and read
 * as null once the service is destroyed.
 */
#include "app/backend/ConvexService.h"
#include "app/backend/GatewayPointer.h"
#include "support/FakeBackend.h"

#include <gtest/gtest.h>

#include <memory>

TEST(GatewayPointerTest, followsTheGatewayAndIsNullOnceItIsDestroyed)
{
    FakeConnector connector(std::make_shared<FakeBackend>());
    auto gateway = std::make_unique<ConvexService>(QStringLiteral("https://example.invalid"), connector);
    const GatewayPointer held(gateway.get());
    // Made before the service goes, so the copy has to notice the destruction itself.
    const GatewayPointer copy = held;

    EXPECT_EQ(held.data(), gateway.get());
    EXPECT_EQ(&*copy, gateway.get());
    EXPECT_EQ(held->deploymentUrl(), QStringLiteral("https://example.invalid"));
    EXPECT_FALSE(held.isNull());

    gateway.reset();
    EXPECT_TRUE(held.isNull());
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(static_cast<ConvexService *>(held), nullptr);
    EXPECT_TRUE(GatewayPointer().isNull());
}
