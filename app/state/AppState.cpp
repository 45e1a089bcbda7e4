#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/agent/AgentService.h"
#include "app/agent/AutonomousAgentService.h"
#include "app/agent/OrchestratorService.h"
#include "app/agent/SubagentService.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/ImageStorageService.h"
#include "app/collaboration/CollaborationService.h"
#include "app/context/ContextEngineService.h"
#include "app/context/ContextExtractionService.h"
#include "app/context/ContextFilesystemService.h"
#include "app/context/ContextTierService.h"
#include "app/context/WordNetLexicon.h"
#include "app/collaboration/OTManager.h"
#include "app/collaboration/OTTextCoordinator.h"
#include "app/llm/GroqService.h"
#include "app/settings/update/UpdateManager.h"
#include "app/suggestions/InlineDiffManager.h"
#include "llm-client/OnDeviceModel.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/FolderService.h"
#include "app/state/AppStateAgentHost.h"
#include "app/state/ModelSettings.h"
#include "app/state/RefusedSharedCopies.h"
#include "app/state/SharedBases.h"
#include "app/state/NLSearchService.h"
#include "app/import-export/LinkService.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/services/DocumentClassificationService.h"
#include "app/suggestions/services/SignificanceScreeningService.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QPointer>

namespace {
bool sameUser(const std::optional<SignInUser> &a, const std::optional<SignInUser> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->id == b->id && a->email == b->email && a->fullName == b->fullName);
}
} // namespace

AppState::AppState(ModelContext &modelContext, ConvexService &convexService, AppStateOptions options,
                   QObject *parent)
    : QObject(parent), m_modelContext(modelContext), m_convexService(convexService), m_options(options)
{
    UserDefaults &defaults = options.defaults ? *options.defaults : UserDefaults::standard();
    m_storeRetry.setInterval(options.storeRetryDelay);
    m_storeRetry.setSingleShot(true);
    connect(&m_storeRetry, &QTimer::timeout, this, [this] { saveContext(); });
    // A commit that failed on the store's writer is told by the next save, which this one is.
    connect(&m_modelContext, &ModelContext::commitFailed, this, [this] { saveContext(); });
    m_sync = new SyncManager(convexService, defaults, options.uploadDebounce, this);

    m_imageStorage = new ImageStorageService(convexService, this);
    m_groq = new GroqService(this);
    m_groq->setConvexService(&convexService);
    m_agentHost = std::make_unique<AppStateAgentHost>(*this);
    m_agent = new AgentService(*m_agentHost, this);
    const std::shared_ptr<OnDeviceModel> contextModel = OnDeviceModel::fromSettings(defaults);
    contextModel->setTimeouts(OnDeviceModel::probeTimeout, ContextEngineService::chunkRequestTimeout);
    m_contextEngine = new ContextEngineService(contextModel, this);
    m_contextEngine->setConvexService(&convexService);
    m_completion = new CompletionService(*m_groq, options.completionDebounce, this);
    m_completion->setUserContextSource(
        [engine = QPointer<ContextEngineService>(m_contextEngine)] {
            return ContextEngineService::userContextSummary(engine);
        });
    buildSuggestionServices(defaults, options.suggestionTiming);

    m_folderService = new FolderService(FolderService::defaultSyncTimeout, this);
    m_folderService->setModelContext(&modelContext);
    m_folderService->setConvexService(&convexService);
    m_folderService->setSyncManager(m_sync);
    m_contextTier = new ContextTierService(this);
    m_contextTier->configure(m_contextEngine, &convexService);
    m_autonomousAgent = new AutonomousAgentService(*m_agentHost, this);
    m_autonomousAgent->setSidebarAgent(m_agent);
    buildTranscription(defaults);

    m_nlSearchService = new NLSearchService(this);
    m_nlSearchService->configure(m_groq);
    m_linkService = new LinkService(this);
    m_linkService->configure(&convexService, m_groq);
    m_inlineDiffManager = new InlineDiffManager(this);
    m_agent->connectInlineDiffManager();
    m_contextFilesystem = new ContextFilesystemService(this);
    m_contextFilesystem->setConvexService(&convexService);
    m_subagentService = new SubagentService(this);
    m_subagentService->setContextShell(m_contextFilesystem);
    m_subagentService->configure(m_groq, &convexService, m_agentHost.get());
    m_subagentService->setSidebarAgent(m_agent);
    m_orchestratorService = new OrchestratorService(this);
    m_orchestratorService->configure(m_groq, m_subagentService, m_agentHost.get());

    m_contextExtraction = new ContextExtractionService(&WordNetLexicon::shared, this);
    m_contextExtraction->setConvexService(&convexService);
    m_contextExtraction->setGroqService(m_groq);
    m_contextExtraction->setDefaults(&defaults);

    m_collaboration = new CollaborationService(this);
    m_collaboration->configure(&convexService, std::nullopt);
    connect(m_collaboration, &CollaborationService::sendRefused, this,
            [this](const CollaborationService::UnsentText &refused) {
                if (refused.isNew())
                    keepRefusedSharedText(refused.documentId, refused.text, refused.title,
                                          tr("You may no longer edit \"%1\": your changes are kept in \"%2\"."));
            });
    connect(
        m_collaboration, &CollaborationService::keptApart, this, [this](const CollaborationService::UnsentText &mine) {
            // A text saved before the document was shared has no base to merge on: kept as a conflict is.
            keepUnsentSharedText(mine.documentId, mine.text, mine.title,
                                 mine.baseKnown ? tr("Your changes to \"%1\" and someone else's were too large to "
                                                     "merge: yours are kept in \"%2\".")
                                                : tr("\"%1\" was changed elsewhere too: your text is kept in \"%2\"."));
        });
    connect(m_collaboration, &CollaborationService::sendRefusalChanged, this, &AppState::followSharedSendRefusal);
    connect(m_collaboration, &CollaborationService::sessionRefusalChanged, m_sync, &SyncManager::setSessionRefusal);
    connect(m_collaboration, &CollaborationService::versionAgreed, this, &AppState::followAgreedVersion);
    connect(m_collaboration, &CollaborationService::textChanged, this, &AppState::followSharedText);
    connect(m_collaboration, &CollaborationService::unsentBaseChanged, this,
            [this](const QString &documentId, const CollaborationService::AgreedText &base,
                   const CollaborationService::SentText &sent) {
                if (const std::optional<QUuid> owner = currentOwner())
                    SharedBases::keepLater(*owner, {documentId, base.text, base.version, sent.id, sent.text});
            });
    connect(m_collaboration, &CollaborationService::unsentBaseCleared, this, [this](const QString &documentId) {
        if (const std::optional<QUuid> owner = currentOwner())
            SharedBases::forgetLater(*owner, documentId);
    });
    m_otManager = new OTManager(this);
    m_otCoordinator = new OTTextCoordinator(this);

    // A check ten seconds after the start, then every four hours; none for a build without a feed or a key.
    m_updateManager = new UpdateManager(UpdateManagerOptions::standard(defaults), this);
    m_updateManager->startPeriodicChecks();

    ModelSettings::shared().setConvexService(&convexService);

    // A shared document's text is its replica's to send: one saved before the sharing lists said so goes there.
    m_sync->setOtherRoad([this](const Document &document) {
        const QString id = Uuid::text(document.id());
        return m_collaboration->isShared(id) || m_collaboration->holdsUnsentText(id)
               || m_keptSharedTexts.contains(document.id());
    });
    connect(m_sync, &SyncManager::uploadHandedOn, this, [this](Document *document) { handUploadToReplica(*document); });
    m_collaboration->setUnsentTextHandOver([this](const QString &documentId) {
        if (Document *document = listedDocument(Uuid::parse(documentId).value_or(QUuid())))
            handUploadToReplica(*document);
    });
    connect(m_collaboration, &CollaborationService::sharedByMeChanged, this, &AppState::handUploadsToReplicas);
    connect(m_collaboration, &CollaborationService::sharedWithMeChanged, this, &AppState::handUploadsToReplicas);
    connect(m_sync, &SyncManager::uploadRefusedAsNotOurs, this,
            [this](Document *document, const QString &content) { keepRefusedSharedUpload(*document, content); });
    connect(m_sync, &SyncManager::uploadRefused, this,
            [this](Document *document, qint64 baseVersion) { resolveRefusedUpload(document, baseVersion); });
    // A confirmation left only in memory would make the next start send the document again on an old
    // version, which the backend takes for a change made elsewhere.
    connect(m_sync, &SyncManager::uploadConfirmed, this, [this](Document *document, qint64 previousCloudVersion) {
        // The backend's lists made before a document's first upload lack it: they must not remove it.
        if (previousCloudVersion == 0)
            noteInserted(*document);
        saveContext();
    });
    // A saved edit's raised version must reach the store at once: after a crash or a quit before its upload,
    // the next start finds the document unsent and sends it.
    connect(m_sync, &SyncManager::documentSaved, this, [this] { saveContext(); });
    // What was sent is kept before it goes, so that the backend's echo of it after a restart is known for ours.
    connect(m_sync, &SyncManager::uploadSending, this, [this] { saveContext(); });
    connect(m_sync, &SyncManager::saveFailed, this, [this] { saveContext(); });
    connect(m_sync, &SyncManager::uploadRefusedAsDeleted, this,
            [this](Document *document, const QString &content) { keepTextOfDeletedDocument(*document, content); });
    connect(m_sync, &SyncManager::uploadRefusedForGood, this, [this](Document *document) {
        saveContext();
        tellUser(QStringLiteral("\"%1\" is not synced. %2").arg(document->title(), document->syncRefusal()));
    });
    // A token the backend refused is not offered again: the next login asks for a new one.
    connect(m_sync, &SyncManager::sessionRefusalChanged, this, [this] {
        if (!m_sync->sessionRefusal().isEmpty())
            SignInClient::shared().discardToken();
    });
    // A new user sees the introduction: the sign-in screen leaves the moment the new account is signed in, so the
    // main window shows it.
    connect(&SignInClient::shared(), &SignInClient::authEvent, this, [this](SignInEvent event) {
        if (event == SignInEvent::signUpCompleted)
            setShowOnboarding(true);
    });
    followBackendConnection();
    NotificationCenter::defaultCenter().observe(
        SSOAuthService::didAuthenticateNotification, this, [this](const Notification &notification) {
            const QVariant service = notification.userInfo.value(SSOAuthService::serviceKey);
            handleSSOSignIn(qobject_cast<SSOAuthService *>(service.value<QObject *>())); // runs on by itself
        });

    reloadDocuments();
}

AppState::~AppState()
{
    // The texts on their way to their body files land, and their raised versions reach the store below.
    DocumentStorage::shared().writer().finishAll();
    // The agents go first: they reach the state through its host, a member destroyed before the children.
    delete m_orchestratorService;
    m_orchestratorService = nullptr;
    delete m_subagentService;
    m_subagentService = nullptr;
    delete m_autonomousAgent;
    m_autonomousAgent = nullptr;
    delete m_agent;
    m_agent = nullptr;
    stopDocumentSubscription();
    saveContext();
    // Quitting waits for the store's last commit.
    m_modelContext.finishCommits();
}

void AppState::setCurrentUser(const std::optional<SignInUser> &user)
{
    if (sameUser(m_currentUser, user))
        return;
    m_currentUser = user;
    Q_EMIT currentUserChanged();
}

std::optional<QString> AppState::currentUserId() const
{
    if (m_currentUser)
        return m_currentUser->id;
    return std::nullopt;
}

std::optional<QUuid> AppState::currentOwner() const
{
    if (m_currentUser)
        return deterministicUUID(m_currentUser->id);
    return std::nullopt;
}

void AppState::setAuthenticated(bool authenticated)
{
    if (m_isAuthenticated == authenticated)
        return;
    m_isAuthenticated = authenticated;
    Q_EMIT isAuthenticatedChanged();
}

QCoro::Task<void> AppState::handleSignIn(SignInUser user)
{
    const QUuid owner = deterministicUUID(user.id);
    // Uploads waiting for the previous user must never go out under this user's account.
    if (m_sync->owner() && *m_sync->owner() != owner)
        m_sync->forgetAll();
    m_sync->setOwner(owner);
    setCurrentUser(user);
    setAuthenticated(true);
    takeOwnershipOnSignIn(owner);
    // A copy the user deleted takes no more of his text: its link goes.
    RefusedSharedCopies::forgetStale(owner, [this](const QUuid &copy) { return isStored(copy); });
    reloadDocuments(); // the library shows at once, also without a connection
    m_folderService->configure(user.id);
    m_collaboration->configure(&m_convexService, user.id);
    noteKeptSharedTexts(owner);
    loadSharingLists(user.id); // runs on by itself; the sign-in does not wait for the sharing lists
    const QPointer<AppState> self(this);
    // Edits made to the body files while the application was not running are edits like any other.
    co_await adoptChangedBodies();
    if (!self || currentUserId() != user.id)
        co_return;
    restoreUnsavedCopies();
    // The local documents stay: the subscription's merge reconciles them with the backend's. The unsent changes go
    // once the sharing lists are in.
    startDocumentSubscription();
    try {
        co_await ConvexUsers::ensureUser(m_convexService, user.id, user.email, user.fullName);
    } catch (...) {
        // The user record is made again at the next sign-in; the documents do not depend on it.
    }
    if (!self)
        co_return;
    co_await ModelSettings::shared().syncFromCloud();
    if (self)
        co_await m_folderService->syncFromCloud();
}

QCoro::Task<void> AppState::loadSharingLists(QString userId)
{
    const QPointer<AppState> self(this);
    const QPointer<CollaborationService> collaboration = m_collaboration;
    co_await collaboration->loadSharedDocuments();
    // Only once the lists say which documents are shared: a writer's text for one of them takes the shared road.
    if (!self || currentUserId() != userId)
        co_return;
    sendUnsentChanges();
    restoreSharedTexts();
    if (collaboration)
        co_await collaboration->loadPendingInvitations();
}

void AppState::sendUnsentChanges()
{
    // A shared text kept from the last session is its replica's to send once the sharing lists are in, never an
    // upload: a collaborator's would be refused as someone else's document and copied.
    QList<Document *> unsent = m_documents;
    unsent.removeIf([this](const Document *document) { return m_keptSharedTexts.contains(document->id()); });
    m_sync->queueUnsent(unsent);
    resendPendingDeletions();
    m_folderService->uploadUnsentFolders();
}

void AppState::removeLocally(Document &document)
{
    DocumentStorage::shared().remove(document);
    m_modelContext.remove(&document);
    m_insertedAt.remove(document.id());
}

void AppState::setDocuments(const QList<Document *> &documents)
{
    if (m_documents == documents)
        return;
    m_documents = documents;
    Q_EMIT documentsChanged();
}

void AppState::setLoadingDocuments(bool loading)
{
    if (m_isLoadingDocuments == loading)
        return;
    m_isLoadingDocuments = loading;
    Q_EMIT isLoadingDocumentsChanged();
}

void AppState::setShowOnboarding(bool show)
{
    if (m_showOnboarding == show)
        return;
    m_showOnboarding = show;
    Q_EMIT showOnboardingChanged();
}

void AppState::saveContext()
{
    try {
        m_modelContext.save();
    } catch (const StoreError &error) {
        // The records keep their new values in memory; the next save, or the retry, writes them.
        Log::line(QStringLiteral("Critical: Failed to save the document store: ") + error.message());
        setStoreError(error.message());
        if (!m_storeRetry.isActive())
            m_storeRetry.start();
        return;
    }
    m_storeRetry.stop();
    setStoreError(QString());
}

void AppState::setStoreError(const QString &error)
{
    if (m_storeError == error)
        return;
    m_storeError = error;
    Q_EMIT storeErrorChanged();
}

void AppState::reloadDocuments()
{
    const std::optional<QString> userId = currentUserId();
    if (!userId) {
        setDocuments({});
        return;
    }
    FetchDescriptor<Document> descriptor;
    descriptor.where(QStringLiteral("userId"), deterministicUUID(*userId));
    descriptor.sortedBefore = [](const Document &a, const Document &b) { return a.updatedAt() > b.updatedAt(); };
    try {
        setDocuments(m_modelContext.fetch(descriptor));
    } catch (const StoreError &) {
        setDocuments({});
    }
}

QCoro::Task<void> AppState::clearLocalDocuments()
{
    // The texts that could not be written live only in memory: forgetting them would lose them.
    keepUnwrittenTexts();
    m_sync->forgetAll();
    QList<Document *> all;
    try {
        all = m_modelContext.fetch<Document>();
    } catch (const StoreError &) {
        setDocuments({});
        co_return;
    }
    // The texts of a shared document the session kept with their bases are written for sure first: their records
    // stay with them.
    SharedBases::finishWrites();
    for (Document *document : std::as_const(all)) {
        if (waitsForItsOwner(*document))
            continue; // its owner's next sign-in uploads it, or sends and merges it
        removeLocally(*document);
    }
    m_insertedAt.clear();
    m_deletedHere.clear();
    saveContext();
    setDocuments({});
}

void AppState::buildSuggestionServices(UserDefaults &defaults, SuggestionServiceTiming timing)
{
    const std::shared_ptr<OnDeviceModel> onDeviceModel = OnDeviceModel::fromSettings(defaults);
    m_classificationService = new DocumentClassificationService(onDeviceModel, this);
    m_paragraphTracker = new ParagraphDiffTracker(this);
    m_significanceScreener = new SignificanceScreeningService(onDeviceModel, this);
    m_suggestions = new SuggestionService(timing, this);
    m_suggestions->setGroq(m_groq);
    m_suggestions->setConvexService(&m_convexService);
    m_suggestions->setContextEngine(m_contextEngine);
    m_suggestions->setClassificationService(m_classificationService);
    m_suggestions->setParagraphTracker(m_paragraphTracker);
    m_suggestions->setSignificanceScreener(m_significanceScreener);
    ModelSettings &settings = ModelSettings::shared();
    m_suggestions->setSuggestionsEnabled(settings.suggestionsEnabled());
    connect(&settings, &ModelSettings::suggestionsEnabledChanged, m_suggestions,
            [this, &settings] { m_suggestions->setSuggestionsEnabled(settings.suggestionsEnabled()); });
}

QCoro::Task<void> AppState::extractContext(Document *document)
{
    if (!document || !m_contextEngine)
        co_return;
    const QPointer<ContextEngineService> engine = m_contextEngine;
    co_await engine->documentDidChange(document->id(), document->title(), readDocumentBody(*document).value_or(QString()),
                                       true);
}

QCoro::Task<void> AppState::extractContextIfDue(Document *document)
{
    if (!document || !m_contextEngine)
        co_return;
    const QPointer<ContextEngineService> engine = m_contextEngine;
    co_await engine->documentDidChange(document->id(), document->title(), readDocumentBody(*document).value_or(QString()),
                                       false);
}

QCoro::Task<void> AppState::extractFromDocument(Document *document, QString text)
{
    if (!document || !m_contextExtraction)
        co_return;
    const QPointer<ContextExtractionService> extraction = m_contextExtraction;
    co_await extraction->extractFromDocument(document->id(), document->title(), text);
}

QCoro::Task<void> AppState::extractFromDocuments()
{
    if (!m_contextExtraction)
        co_return;
    const QPointer<ContextExtractionService> extraction = m_contextExtraction;
    co_await extraction->extractFromDocuments(m_documents);
}
