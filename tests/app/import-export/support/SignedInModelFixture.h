#pragma once

#include "app/backend/support/TestGateway.h"
#include "app/llm/GroqService.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"
#include "support/ServerSignIn.h"
#include "support/TestSupport.h"

#include <QDir>

#include <memory>

/// A user signed in to the embedded backend, whose language model is the fake endpoint, and the language-model
/// service over that backend. A test changes `llmSettings` in its constructor; its own services over `convex` and
/// `groq` go in its TearDown before this one's, which ends the backend.
class SignedInModelFixture : public TempFoldersTest
{
protected:
    explicit SignedInModelFixture(QString user) : userId(std::move(user))
    {
        llmSettings.url = endpoint.url();
        llmSettings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
    }

    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")), llmSettings);
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        signInToServer(*server, userId);
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
        groq = std::make_unique<GroqService>();
        groq->setConvexService(convex.get());
    }

    void TearDown() override
    {
        groq.reset();
        convex.reset();
        connector.reset();
        server.reset();
        signOutOfServer();
        TempFoldersTest::TearDown();
    }

    const QString userId;
    LlmSettings llmSettings;
    FakeChatEndpoint endpoint;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<GroqService> groq;
};
