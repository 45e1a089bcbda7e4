#pragma once

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/AppState.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/UserDefaults.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/ServerSignIn.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <chrono>
#include <memory>

/// The application's state over an embedded backend whose language model is a fake endpoint, signed in as one
/// user. A test's SetUp calls `startState` with the backend's language-model settings and the state's options.
class LanguageModelStateFixture : public TempFoldersTest
{
protected:
    /// Starts the backend with the settings, signs the user in and builds the state with the options, whose
    /// defaults are the fixture's.
    void startState(const QString &userId, const LlmSettings &settings, AppStateOptions options)
    {
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")), settings);
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        signInToServer(*server, userId);
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
        options.defaults = defaults.get();
        state = std::make_unique<AppState>(*container->mainContext(), *convex, options);
    }

    void TearDown() override
    {
        // Lets the uploads nobody waits for finish before the backend goes.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
        state.reset();
        convex.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        defaults.reset();
        connector.reset();
        server.reset();
        signOutOfServer();
        TempFoldersTest::TearDown();
    }

    FakeChatEndpoint endpoint;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
};
