#pragma once

#include <QObject>
#include <QPointer>

class ConvexService;

/// A weak reference to the backend gateway: what `QPointer<ConvexService>` is, for code that only hands the
/// gateway on to the areas' calls (ConvexDocuments, ConvexFolders, ...). It needs the gateway's name only, so a
/// holder does not include the gateway's header and a change there does not recompile it. Null once the gateway
/// is destroyed.
class GatewayPointer
{
public:
    GatewayPointer() = default;
    GatewayPointer(ConvexService *gateway);

    /// The gateway, or null once it is destroyed.
    ConvexService *data() const;
    bool isNull() const { return m_gateway.isNull(); }

    operator ConvexService *() const { return data(); }
    ConvexService *operator->() const { return data(); }
    ConvexService &operator*() const { return *data(); }

private:
    QPointer<QObject> m_gateway;
};
