/*
 * Stores two service pointers and announces a replacement of either, comparing first so that
 * configuring the same pair again emits nothing. Each signal follows its assignment, so listeners
 * read the new value.
 */
#include "app/context/ContextTierService.h"

#include "app/context/ContextEngineService.h"

ContextEngineService *ContextTierService::contextEngine() const
{
    return m_contextEngine;
}

ConvexService *ContextTierService::convexService() const
{
    return m_convexService;
}

void ContextTierService::configure(ContextEngineService *engine, ConvexService *convex)
{
    if (m_contextEngine != engine) {
        m_contextEngine = engine;
        Q_EMIT contextEngineChanged();
    }
    if (m_convexService != convex) {
        m_convexService = convex;
        Q_EMIT convexServiceChanged();
    }
}
