#pragma once

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/AppStateOptions.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/UserDefaults.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/ServerSignIn.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AgentService;
class AppState;
class AutonomousAgentService;
class CompletionService;
class ContextEngineService;
class ContextExtractionService;
class ContextFilesystemService;
class DocumentClassificationService;
class FolderService;
class GroqService;
class InlineDiffManager;
class ModelContext;
class NLSearchService;
class OrchestratorService;
class ParagraphDiffTracker;
class SubagentService;
class SuggestionService;

/// The application's state over an embedded backend whose language model is a fake endpoint, signed in as one
/// user. A test's SetUp calls `startState` with the backend's language-model settings and the state's options.
/// The state's calls the tests make are the fixture's own, so that a test file need not include the state's
/// header: its bodies live in one support file that the test folders share.
class LanguageModelStateFixture : public TempFoldersTest
{
protected:
    LanguageModelStateFixture();
    ~LanguageModelStateFixture() override;

    /// Starts the backend with the settings, signs the user in and builds the state with the options, whose
    /// defaults are the fixture's.
    void startState(const QString &userId, const LlmSettings &settings, AppStateOptions options);

    void TearDown() override;

    /// The state as the object that hosts refer to it by.
    QObject *stateObject() const;

    // The state's calls, as the state names them.
    void setCurrentUser(const std::optional<SignInUser> &user);
    QCoro::Task<void> handleSignIn(SignInUser user);
    QCoro::Task<void> resetSession();
    const QList<Document *> &documents() const;
    Document *createDocument(const std::optional<QString> &title = std::nullopt,
                             const std::optional<QString> &content = std::nullopt);
    QCoro::Task<void> extractContextIfDue(Document *document);
    GroqService &groq() const;
    CompletionService *completion() const;
    InlineDiffManager *inlineDiffManager() const;
    DocumentClassificationService *classificationService() const;
    ParagraphDiffTracker *paragraphTracker() const;
    SuggestionService *suggestions() const;
    ModelContext &modelContext() const;
    FolderService *folderService() const;
    NLSearchService *nlSearchService() const;
    /// The state's writing agent (the state's own getter gives a pointer that is never null).
    AgentService &agent() const;
    SubagentService *subagentService() const;
    OrchestratorService *orchestratorService() const;
    AutonomousAgentService *autonomousAgent() const;
    ContextEngineService *contextEngine() const;
    ContextFilesystemService *contextFilesystemService() const;
    ContextExtractionService *contextExtraction() const;

    FakeChatEndpoint endpoint;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
};
