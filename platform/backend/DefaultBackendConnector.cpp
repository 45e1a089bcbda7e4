/*
 * Chooses by the prefix of the address how channels are made and gives that choice to a protocol
 * client as a factory, without opening a channel here.
 */
#include "platform/backend/DefaultBackendConnector.h"

#include "platform/backend/BackendClientError.h"
#include "platform/backend/MessageChannel.h"
#include "platform/backend/ProtocolBackendClient.h"
#include "platform/backend/WebSocketChannel.h"

DefaultBackendConnector::DefaultBackendConnector(LocalBackendEndpoint *local) : m_local(local) {}

std::unique_ptr<BackendClient> DefaultBackendConnector::createClient(const QString &deploymentUrl,
                                                                     CredentialSource credentials)
{
    BackendConnection::ChannelFactory channels;
    if (deploymentUrl.startsWith(QLatin1String("local:"))) {
        if (!m_local)
            throw BackendClientError(QStringLiteral("The embedded backend is not available"));
        // Captures the endpoint pointer rather than the connector, so the factory does not depend
        // on the connector's lifetime.
        channels = [local = m_local](QObject *parent) { return local->openChannel(parent); };
    } else {
        // The address is not checked here; WebSocketChannel::open() does that and reports a bad
        // one through closed().
        channels = [deploymentUrl](QObject *parent) { return new WebSocketChannel(deploymentUrl, parent); };
    }
    return std::make_unique<ProtocolBackendClient>(std::move(channels), std::move(credentials));
}
