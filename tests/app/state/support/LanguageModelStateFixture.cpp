/*
 * Runs an application state against an embedded backend started with language model settings, over
 * a store and defaults file in the test's data folder. A test calls startState first, which builds
 * the chain from the server up to the state; the remaining methods forward to that state and
 * dereference it unchecked, so they are valid only between startState and TearDown. TearDown takes
 * the chain apart from the state down, because the upper objects keep references to the lower
 * ones.
 */
#include "app/state/support/LanguageModelStateFixture.h"

#include "app/state/AppState.h"

// Constructor and destructor are defined here, after AppState.h is included, because a unique_ptr
// can destroy its object only where the type is complete.
LanguageModelStateFixture::LanguageModelStateFixture() = default;

LanguageModelStateFixture::~LanguageModelStateFixture() = default;

// Call this once per test: a second call would replace the server while the earlier state and
// connector still refer to it.
void LanguageModelStateFixture::startState(const QString &userId, const LlmSettings &settings, AppStateOptions options)
{
    server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")), settings);
    connector = std::make_unique<DefaultBackendConnector>(server.get());
    signInToServer(*server, userId);
    convex = makeTestGateway(QStringLiteral("local:"), *connector);
    container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                 QList<EntitySchema>{Document::schema(), Folder::schema()});
    defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
    // Overwrites any defaults pointer the caller set, while the other options pass through
    // unchanged. The pointer is borrowed, so the defaults must outlive the state.
    options.defaults = defaults.get();
    state = std::make_unique<AppState>(*container->mainContext(), *convex, options);
}

void LanguageModelStateFixture::TearDown()
{
    // Lets the uploads nobody waits for finish before the backend goes.
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    state.reset();
    convex.reset();
    // Deletes objects queued with deleteLater now, while the connector and server they may still
    // refer to exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    container.reset();
    defaults.reset();
    connector.reset();
    server.reset();
    signOutOfServer();
    TempFoldersTest::TearDown();
}

// The fixture keeps ownership, and the pointer dangles once TearDown has reset the state.
QObject *LanguageModelStateFixture::stateObject() const
{
    return state.get();
}

void LanguageModelStateFixture::setCurrentUser(const std::optional<SignInUser> &user)
{
    state->setCurrentUser(user);
}

// Not a coroutine itself: it returns the state's own task, so the state must live until that task
// finishes.
QCoro::Task<void> LanguageModelStateFixture::handleSignIn(SignInUser user)
{
    return state->handleSignIn(std::move(user));
}

QCoro::Task<void> LanguageModelStateFixture::resetSession()
{
    return state->resetSession();
}

const QList<Document *> &LanguageModelStateFixture::documents() const
{
    return state->documents();
}

Document *LanguageModelStateFixture::createDocument(const std::optional<QString> &title,
                                                    const std::optional<QString> &content)
{
    return state->createDocument(title, content);
}

QCoro::Task<void> LanguageModelStateFixture::extractContextIfDue(Document *document)
{
    return state->extractContextIfDue(document);
}

GroqService &LanguageModelStateFixture::groq() const
{
    return state->groq();
}

CompletionService *LanguageModelStateFixture::completion() const
{
    return state->completion();
}

InlineDiffManager *LanguageModelStateFixture::inlineDiffManager() const
{
    return state->inlineDiffManager();
}

DocumentClassificationService *LanguageModelStateFixture::classificationService() const
{
    return state->classificationService();
}

ParagraphDiffTracker *LanguageModelStateFixture::paragraphTracker() const
{
    return state->paragraphTracker();
}

SuggestionService *LanguageModelStateFixture::suggestions() const
{
    return state->suggestions();
}

ModelContext &LanguageModelStateFixture::modelContext() const
{
    return state->modelContext();
}

FolderService *LanguageModelStateFixture::folderService() const
{
    return state->folderService();
}

NLSearchService *LanguageModelStateFixture::nlSearchService() const
{
    return state->nlSearchService();
}

// Dereferences the state's pointer, so the state must have an agent; the neighbouring accessors
// that return pointers pass a null on instead.
AgentService &LanguageModelStateFixture::agent() const
{
    return *state->agent();
}

SubagentService *LanguageModelStateFixture::subagentService() const
{
    return state->subagentService();
}

OrchestratorService *LanguageModelStateFixture::orchestratorService() const
{
    return state->orchestratorService();
}

AutonomousAgentService *LanguageModelStateFixture::autonomousAgent() const
{
    return state->autonomousAgent();
}

ContextEngineService *LanguageModelStateFixture::contextEngine() const
{
    return state->contextEngine();
}

ContextFilesystemService *LanguageModelStateFixture::contextFilesystemService() const
{
    return state->contextFilesystemService();
}

ContextExtractionService *LanguageModelStateFixture::contextExtraction() const
{
    return state->contextExtraction();
}
