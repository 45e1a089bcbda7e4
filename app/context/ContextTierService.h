/*
 * Offers two services, supplied from outside through a single configure call, as Qt properties
 * that have change signals but no setter of their own.
 */
#pragma once

#include "app/backend/GatewayPointer.h"

#include <QObject>
#include <QPointer>

class ContextEngineService;
class ConvexService;

/// Holds the context engine and the backend service for the tiers of context; nothing more yet.
class ContextTierService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_MOC_INCLUDE("app/context/ContextEngineService.h")
    Q_PROPERTY(ContextEngineService *contextEngine READ contextEngine NOTIFY contextEngineChanged)
    Q_PROPERTY(ConvexService *convexService READ convexService NOTIFY convexServiceChanged)

public:
    using QObject::QObject;

    ContextEngineService *contextEngine() const;
    ConvexService *convexService() const;
    void configure(ContextEngineService *engine, ConvexService *convex);

Q_SIGNALS:
    void contextEngineChanged();
    void convexServiceChanged();

private:
    // A QPointer does not own the engine and turns null when it is destroyed; that reset emits no
    // contextEngineChanged.
    QPointer<ContextEngineService> m_contextEngine;
    GatewayPointer m_convexService;
};
