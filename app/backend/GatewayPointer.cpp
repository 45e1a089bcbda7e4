/*
 * Holds the gateway as a plain QObject and casts it back here, where its full class is known; null
 * stays null.
 */
#include "app/backend/GatewayPointer.h"

#include "app/backend/ConvexService.h"

GatewayPointer::GatewayPointer(ConvexService *gateway)
    : m_gateway(gateway)
{
}

ConvexService *GatewayPointer::data() const
{
    return static_cast<ConvexService *>(m_gateway.data());
}
