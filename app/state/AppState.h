#pragma once

#include "KorvexCoreAuth/SSOAuthService.h"
#include "app/llm/CompletionService.h"
#include "app/suggestions/services/SuggestionService.h"
#include "app/state/AppStateOptions.h"
#include "app/state/SyncManager.h"
#include "platform/UserDefaults.h"
#include "platform/signin/SignInClient.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AgentService;
class AppStateAgentHost;
class AutonomousAgentService;
class CollaborationService;
class ContextEngineService;
class ContextExtractionService;
class ContextFilesystemService;
class ContextTierService;
class ConvexService;
class Document;
class DocumentClassificationService;
class FolderService;
class GroqService;
class ImageStorageService;
class InlineDiffManager;
class ModelContext;
class NLSearchService;
class LinkService;
class OTManager;
class OTTextCoordinator;
class OrchestratorService;
class ParagraphDiffTracker;
class SignificanceScreeningService;
class SubagentService;
class SpeechRecognitionService;
class TranscriptionService;
class UpdateManager;
struct DocumentResponse;
struct SharedDocumentContent;

/// The root state of the application and its composition root: it builds and owns the services, holds the
/// sign-in state and the signed-in user's document list, merges the backend's documents into the local
/// store and offers the operations on the document library. One instance for the life of the process,
/// used on the main thread only.
///
/// The local store belongs to its user and mirrors that user's backend documents. A merge never loses what
/// the user changed and has not uploaded yet: when the backend's text moved on meanwhile, the backend's text
/// goes into the document and the local text into a new conflict copy beside it. A merge never brings back
/// a document deleted here, and removes a document the backend no longer has only when it is fully
/// uploaded, has no waiting text and has been in this store for at least recentInsertionAge.
class AppState : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("Models/Document.h")
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(QList<Document *> documents READ documents NOTIFY documentsChanged)
    Q_PROPERTY(bool isLoadingDocuments READ isLoadingDocuments NOTIFY isLoadingDocumentsChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool hasDocumentSubscription READ hasDocumentSubscription NOTIFY documentSubscriptionChanged)
    Q_PROPERTY(SSOAuthService *ssoService READ ssoService NOTIFY ssoServiceChanged)
    Q_PROPERTY(QString storeError READ storeError NOTIFY storeErrorChanged)

public:
    /// Posted with the copy whenever a text is kept as a document of its own so that nothing is lost; the user
    /// info names both documents ("title", "copyTitle", "copyId") and carries the notice to show ("message").
    inline static const QString conflictCopyNotification = QStringLiteral("DocumentConflictCopyCreated");

    /// A document that has been in the local store for less than this survives its absence from the
    /// backend's list (the list may predate its upload).
    static constexpr std::chrono::seconds recentInsertionAge{30};

    /// Builds and wires the services; makes no backend request. The context and the backend service must
    /// outlive the state.
    AppState(ModelContext &modelContext, ConvexService &convexService, AppStateOptions options = {},
             QObject *parent = nullptr);
    ~AppState() override;

    // Sign-in state.

    /// True from a sign-in until the session ends; the one-time load does nothing while it is false.
    bool isAuthenticated() const { return m_isAuthenticated; }
    /// The user signed in with the sign-in service; none when signed out.
    const std::optional<SignInUser> &currentUser() const { return m_currentUser; }
    /// Sets the signed-in user; observers hear only a different user.
    void setCurrentUser(const std::optional<SignInUser> &user);
    /// The signed-in user's id text, which the backend's records carry; none when signed out.
    std::optional<QString> currentUserId() const;
    /// Takes the user signed in with the sign-in service: lists the body files a crash left without a record, shows
    /// that user's local documents at once (other users' documents leave the store, those that still hold their
    /// owner's text kept aside for him, and the user's own kept aside before come back), registers the user with the
    /// backend (a failure is ignored), loads the model settings, folders and sharing lists (then hands the shared
    /// texts kept from his last session back to their replicas), starts the live document subscription and sends
    /// what waits for the backend. Uploads go only for this user's documents from now on.
    QCoro::Task<void> handleSignIn(SignInUser user);
    /// Takes over the session of a successful enterprise sign-in (the service is then the state's): keeps the
    /// service, feeds the backend client and the streaming route with its token (a renewal of the session, else
    /// a new sign-in in the browser for the domain of the user's address, when the token runs out), and signs
    /// its user in as handleSignIn does. Runs for every SSOAuthService::didAuthenticateNotification. A service
    /// without a signed-in user is ignored.
    QCoro::Task<void> handleSSOSignIn(SSOAuthService *service);
    /// The service of the signed-in SSO session; none outside one.
    SSOAuthService *ssoService() const { return m_ssoService; }
    /// Signs the user out: first sends what waits for the backend while the session still holds (for at most
    /// signOutUploadWait), then ends the session at the sign-in service, or the SSO session (the backend client
    /// goes back to the sign-in service), and resets the session. A sign-out the service refuses changes nothing;
    /// one asked for while another runs does nothing.
    QCoro::Task<void> signOut();
    /// Forgets the signed-in user: no user, no live subscription, empty sharing lists and folders, the default
    /// model settings, no waiting uploads and no documents of the user in the store (documents with changes the
    /// backend has not confirmed, and shared texts kept with their bases as at quit, stay, unlisted, for their
    /// owner's next sign-in); no upload goes until the next sign-in. Announced by sessionReset().
    QCoro::Task<void> resetSession();
    /// Queues every unsent document of the user for upload, sends every pending deletion again and uploads
    /// the unsent folders; runs after a sign-in and whenever the backend connection comes back.
    void sendUnsentChanges();

    // The document list.

    /// The signed-in user's documents as last reloaded, newest update first.
    const QList<Document *> &documents() const { return m_documents; }
    /// Why the last save of the local store failed; empty once a save succeeds. The changes stay in memory and
    /// the save is tried again.
    const QString &storeError() const { return m_storeError; }
    /// At quit (and at sign-out): keeps every text that could not be written to its body file in a last-resort copy
    /// (UnsavedCopies), taken back at its owner's next sign-in; gives where each was kept, to tell the user.
    QStringList keepUnwrittenTexts();
    /// At quit and at sign-out: the shared texts that still wait stay in their body files with their bases kept on
    /// disk, sent and merged at the same user's next sign-in (a text whose base cannot be kept becomes the user's own
    /// document "<title> (conflict <date time>)", and the user is told).
    void keepWaitingSharedTextForNextStart();
    /// True while a load from the backend or a cloud merge runs.
    bool isLoadingDocuments() const { return m_isLoadingDocuments; }
    /// Whether the main window shows the onboarding pages.
    bool showOnboarding() const { return m_showOnboarding; }
    void setShowOnboarding(bool show);
    /// Fetches the signed-in user's documents from the store, newest update first; empty when signed out
    /// or when the fetch fails.
    void reloadDocuments();
    /// Cancels every waiting upload, then removes every document of the store, of every user, with its body
    /// file, and empties the list. A document that holds its owner's text (waitsForItsOwner) stays (invisible to
    /// any other user) until its owner signs in again and it can be uploaded or sent.
    QCoro::Task<void> clearLocalDocuments();

    // The backend's documents.

    /// Reads the backend's list once (within the load time limit) and merges it. A failed read, a read
    /// that times out and a read that ends without a list change nothing.
    QCoro::Task<void> loadDocuments();
    /// Starts following the backend's list, replacing a running subscription; every delivered list is
    /// merged in order. Returns at once. A subscription that fails or ends is started again after a growing
    /// delay, or at once when a backend connection is made.
    void startDocumentSubscription();
    /// Stops the live subscription, if any.
    void stopDocumentSubscription();
    /// True from startDocumentSubscription() until stopDocumentSubscription(), even when its stream ended.
    bool hasDocumentSubscription() const { return m_documentSubscription != nullptr; }
    /// Brings the backend's list into the local store: updates documents the backend holds newer, inserts
    /// those only the backend has, deletes those it no longer has, and removes other users' settled
    /// documents. A document with unsent changes whose backend text moved on keeps both texts (see the
    /// class comment). The bodies are written off the UI thread and synced before the store records their
    /// new versions; a document edited meanwhile is left for the next list. Merges run one at a time, in
    /// the order they were asked for. Does nothing while signed out.
    QCoro::Task<void> mergeCloudDocuments(QList<DocumentResponse> records);

    // Document operations. Each changes the local store first, saves it and reloads the list; the backend
    // call runs afterwards in a task nobody waits for, and its failure is dropped.

    /// Creates, stores and uploads at once a document with the title (else the next untitled title) and
    /// the body (else "# " and the title, with the title selected on first show). None when signed out.
    Document *createDocument(const std::optional<QString> &title = std::nullopt,
                             const std::optional<QString> &content = std::nullopt);
    /// "Untitled " and one more than the largest number that ends an untitled title of the list.
    QString nextUntitledTitle() const;
    /// Deletes the document locally (record, body file, its waiting upload) and then in the backend; the
    /// id stays a pending deletion until the backend confirms it.
    void deleteDocument(Document *document);
    /// Deletes each listed document of the list; ids of no document are skipped.
    void deleteDocuments(const QSet<QUuid> &ids);
    /// Moves the listed documents into the folder (null: the top level) and uploads them. A document whose
    /// body file cannot be read is moved without its body being rewritten; it goes up with its next save.
    void moveDocument(const QSet<QUuid> &ids, const QUuid &folderId);
    /// The local copy of a document shared with the user: the listed document with that id, else one made
    /// (or refreshed) from the backend's record. None when the backend has no such document, the fetch
    /// fails or nobody is signed in.
    QCoro::Task<Document *> openSharedDocument(QString documentId);
    /// The one road of a text written into a document outside its editor (the agent, a transcript, a command): a
    /// shared document's text goes out through the collaboration send, made on the body it replaces and merged
    /// with what others wrote meanwhile, offline too; any other text is saved and uploaded.
    /// The caller has checked that the user may edit the document. `base` is the text the edit was made on, when
    /// the caller has written the body file already; else the body file is read for it.
    void saveEdit(Document &document, const QString &text, const std::optional<QString> &base = std::nullopt);
    /// Hands a shared document's text saved here and not uploaded (saved before the document was shared, or before the
    /// sharing lists said so) to its replica, which sends it on the version it was made on: the upload road never
    /// sends a shared document. Nothing for a document that is not shared or holds no such text.
    void handUploadToReplica(Document &document);

    // Services.

    /// The one gateway to the backend.
    ConvexService &convexService() const { return m_convexService; }
    /// Whether the backend is the embedded one, this computer's own, which has no accounts.
    bool usesEmbeddedBackend() const;
    /// Saving and upload of bodies, pending deletions.
    SyncManager &sync() const { return *m_sync; }
    /// The gateway to the language models.
    GroqService &groq() const { return *m_groq; }
    /// Uploads and loads the pictures of image blocks.
    ImageStorageService &imageStorageService() const { return *m_imageStorage; }
    /// The ghost-text completion of whichever document is open.
    CompletionService *completion() const { return m_completion; }
    /// The writing agent's pending edits of the open document, placed in its text.
    InlineDiffManager *inlineDiffManager() const { return m_inlineDiffManager; }
    /// The kind of writing of a document, cached per document.
    DocumentClassificationService *classificationService() const { return m_classificationService; }
    /// The paragraphs of the monitored document and whether each was screened.
    ParagraphDiffTracker *paragraphTracker() const { return m_paragraphTracker; }
    /// On-device screening of finished paragraphs for checkable claims.
    SignificanceScreeningService *significanceScreener() const { return m_significanceScreener; }
    /// The writing suggestions of whichever document is shown.
    SuggestionService *suggestions() const { return m_suggestions; }
    /// The main context of the local store.
    ModelContext &modelContext() const { return m_modelContext; }
    /// The folder tree.
    FolderService *folderService() const { return m_folderService; }
    /// Natural-language document search.
    NLSearchService *nlSearchService() const { return m_nlSearchService; }
    /// Notes and citations of links.
    LinkService *linkService() const { return m_linkService; }
    /// The self-update: its checks, download and installation; lives as long as the state.
    UpdateManager *updateManager() const { return m_updateManager; }
    /// Sharing of documents with other users; lives as long as the state.
    CollaborationService *collaboration() const { return m_collaboration; }
    /// The hooks of an operation-based text sync; nothing uses them while texts are exchanged whole.
    OTManager *otManager() const { return m_otManager; }
    OTTextCoordinator *otCoordinator() const { return m_otCoordinator; }
    /// The writing agent of the sidebar.
    AgentService *agent() const { return m_agent; }
    /// The subagents the writing agent starts.
    SubagentService *subagentService() const { return m_subagentService; }
    /// The state of a conversation that hands work to subagents.
    OrchestratorService *orchestratorService() const { return m_orchestratorService; }
    /// The agent that turns voice transcripts into documents and folders on its own.
    AutonomousAgentService *autonomousAgent() const { return m_autonomousAgent; }
    /// The one recording and transcription service of the application.
    TranscriptionService *transcription() const { return m_transcription; }
    /// The memories of the user and the description of them that model requests carry.
    ContextEngineService *contextEngine() const { return m_contextEngine; }
    ContextTierService *contextTierService() const { return m_contextTier; }
    /// The read-only shell over the user's context nodes.
    ContextFilesystemService *contextFilesystemService() const { return m_contextFilesystem; }
    /// The writing profile notes.
    ContextExtractionService *contextExtraction() const { return m_contextExtraction; }

    /// Mines the document's body file for memories now (the per-document cooldown skipped); none: nothing.
    QCoro::Task<void> extractContext(Document *document);
    /// The same with the per-document cooldown.
    QCoro::Task<void> extractContextIfDue(Document *document);
    /// Measures the text of a document the editor leaves for the writing profile.
    QCoro::Task<void> extractFromDocument(Document *document, QString text);
    /// Measures the documents changed since the last sweep for the writing profile.
    QCoro::Task<void> extractFromDocuments();

Q_SIGNALS:
    /// The session was reset: views holding the former user's state (search results, selections) drop it.
    void sessionReset();
    void isAuthenticatedChanged();
    void currentUserChanged();
    void ssoServiceChanged();
    void documentsChanged();
    void isLoadingDocumentsChanged();
    void showOnboardingChanged();
    void documentSubscriptionChanged();
    void storeErrorChanged();
    /// Something the user must hear of (a file moved aside, a document refused by the backend), as a sentence.
    void userNotice(const QString &notice);
    /// A text was kept as the document copyTitle beside originalTitle; notice is the sentence to show the user.
    void conflictCopyMade(const QString &originalTitle, const QString &copyTitle, const QString &notice);

private:
    struct DocumentSubscription;
    struct CloudIndex;
    struct MergePlan;
    struct PlannedUpdate;

    /// Builds the document classification, the paragraph tracker, the screener and the suggestion service on
    /// the on-device model the settings name, and wires them.
    void buildSuggestionServices(UserDefaults &defaults, SuggestionServiceTiming timing);
    /// Builds the recording and transcription service and hands the agent the transcript preferences.
    void buildTranscription(UserDefaults &defaults);
    void setAuthenticated(bool authenticated);
    /// Once the backend connection is made again, a signed-in session restarts an ended subscription and sends
    /// what waits.
    void followBackendConnection();
    QCoro::Task<void> signOutOnce();
    QCoro::Task<void> signOutOfSSO();
    void setDocuments(const QList<Document *> &documents);
    void setLoadingDocuments(bool loading);
    /// Saves the store; a failure is kept in storeError and the save tried again after storeRetryDelay.
    void saveContext();
    void setStoreError(const QString &error);
    QCoro::Task<void> followDocuments(std::shared_ptr<DocumentSubscription> subscription);
    std::chrono::milliseconds nextSubscriptionRetryDelay();
    void restartEndedSubscription();

    // The steps of a merge (AppStateMerge.cpp).
    QCoro::Task<void> runMerge(QList<DocumentResponse> records, QString userId);
    /// What the merge's plan reads of a local document; the plan is for the state the store was read in.
    struct ReadState
    {
        qint64 localVersion = 0;
        qint64 cloudVersion = 0;
        bool textWaited = false;
        bool operator==(const ReadState &) const = default;
    };
    ReadState readState(const Document &document) const;
    /// What the records change in the local documents; nothing is planned for the documents in `changed`, which
    /// are left for the next list.
    MergePlan planMerge(const QList<DocumentResponse> &records, const QList<Document *> &local,
                        const QSet<const Document *> &changed, const QUuid &owner, const QString &userId);
    /// Writes the planned bodies in batches on worker threads and renames each batch over the body files in
    /// stretches of the UI thread, each body only if, at its turn, its document is new or still as planned; then
    /// syncs the folders and takes back the writes the body files made needless. Gives the ids whose body landed;
    /// none when the user changed meanwhile (nothing more is placed then).
    QCoro::Task<std::optional<QSet<QUuid>>> writeBodies(MergePlan &plan, QString userId);
    /// Applies the planned changes whose bodies landed in stretches of the UI thread, saving the store at the end
    /// of each stretch that changed it; stops when the user changes.
    QCoro::Task<void> applyMerge(const MergePlan &plan, QSet<QUuid> landed, QUuid owner, QString userId);
    /// Applies one planned change: the updates come first, then the inserts (in `inserted` order), then the
    /// removals. True when the store changed.
    bool applyStep(const MergePlan &plan, const QList<QUuid> &inserted, qsizetype step, const QSet<QUuid> &landed,
                   const QUuid &owner);
    /// Removes other users' documents from the list and the store, with their body files, except those that hold
    /// text of their owner's (waitsForItsOwner): they wait, invisible, for their owner's next sign-in.
    void removeOtherUsersDocuments(QList<Document *> &local, const QUuid &owner);
    void planCloudRecord(const DocumentResponse &record, const std::optional<QUuid> &cloudId, const CloudIndex &index,
                         const QUuid &owner, MergePlan &plan);
    void planUpdate(Document &document, const DocumentResponse &record, MergePlan &plan);
    void planInsert(const DocumentResponse &record, const std::optional<QUuid> &cloudId, const QUuid &owner,
                    MergePlan &plan);
    bool isStillAsPlanned(const PlannedUpdate &update) const;
    /// Keeps the document's unsent text as a conflict copy, then writes the backend's body and takes the update,
    /// all in one step; true when the store changed.
    bool takeCloudTextKeepingCopy(const PlannedUpdate &update, const std::optional<QString> &text);
    /// Inserts the backend's new document over a body file that held another text, which is kept as a conflict
    /// copy first; true when the store changed.
    bool insertKeepingCopy(const DocumentResponse &record, const QUuid &id, const QUuid &owner, const QString &text);
    bool applyUpdate(const PlannedUpdate &update);
    Document *applyInsert(const DocumentResponse &record, const QUuid &id, const QUuid &owner);
    void planRemovals(const QList<Document *> &local, const CloudIndex &index, MergePlan &plan) const;
    bool removeGoneFromCloud(Document &document);
    bool isSettledAndOld(const Document &document, const QDateTime &now) const;
    /// The signed-in user's id as documents carry it; none while signed out.
    std::optional<QUuid> currentOwner() const;
    /// Whether sharing keeps the document whatever the user's own list says.
    bool isKeptBySharing(const Document &document) const;

    // Keeping both texts when the backend's text moved on under unsent local changes (AppStateConflicts.cpp).
    /// True when the backend has not confirmed the document's latest local change.
    bool hasUnsentChanges(const Document &document) const;
    /// Saves the text as a new document "<title> (conflict <date time>)" in the same folder and uploads it.
    /// False when its body could not be written: the caller must then leave the document's text alone.
    bool keepConflictCopy(const Document &document, const QString &text);
    /// Keeps a shared text of the user's that cannot be sent as the user's own document "<title> (conflict <date
    /// time>)" and tells the user with the notice, whose %1 is the document's title and %2 the copy's. The copy;
    /// none when it could not be written.
    Document *keepUnsentSharedText(const QString &documentId, const QString &text, const std::optional<QString> &title,
                                   const QString &notice);
    /// Keeps a text of a shared document the user may no longer write (removed, or the document gone) in one copy:
    /// the first refusal makes it and tells the user, a later one writes its newer text into that copy, unless the
    /// user changed the copy meanwhile.
    void keepRefusedSharedText(const QString &documentId, const QString &text, const std::optional<QString> &title,
                               const QString &notice);
    /// Shows the backend's lasting refusal of a shared document's text on the document and tells the user; an
    /// empty refusal clears it.
    void followSharedSendRefusal(const QString &documentId, const QString &refusal);
    /// Logs, posts conflictCopyNotification and emits conflictCopyMade for a copy just kept.
    void announceCopy(const QString &originalTitle, Document &copy, const QString &notice);
    /// Tells the editor that the document's body file holds a new text ("DocumentDidUpdateExternally").
    static void announceExternalUpdate(Document &document);
    /// Puts the backend's text (already in the body file) and version into the document, drops its waiting
    /// upload and tells the editor.
    void takeCloudText(Document &document, const QString &text, const QString &title, qint64 version);
    /// Saves the text as a new document with the title in the document's folder and uploads it; none when its body
    /// could not be written.
    Document *keepCopy(const Document &document, const QString &text, const QString &title);
    /// Another device deleted the document while this one edited it: the text becomes a new document, the deleted
    /// one leaves this device, and the user is told.
    void keepTextOfDeletedDocument(Document &document, const QString &text);
    /// The backend refused an upload made on baseVersion: fetches the backend's text and keeps both (a document
    /// shared meanwhile is its replica's to send and merge instead).
    QCoro::Task<void> resolveRefusedUpload(QPointer<Document> document, qint64 baseVersion);
    /// Hands every listed shared document's text waiting for its upload to its replica.
    void handUploadsToReplicas();
    /// Loads the sharing lists when this session has none yet, then queues the unsent changes: which documents are
    /// shared decides which road their texts take.
    QCoro::Task<void> sendUnsentChangesOnceListed();
    /// Copies a version the collaboration service agreed for a shared document into that document only, and saves it.
    void followAgreedVersion(const QString &documentId, qint64 version);
    /// Writes the text a shared document's replica holds into its body file, its agreed version into its record, and
    /// tells readers when the editor does not show it.
    void followSharedText(const QString &documentId, const QString &text, qint64 agreedVersion, bool tellReaders);
    /// An upload of a text the user saved here was refused because the document is someone else's: the text is
    /// kept as the user's own copy, and the user told.
    void keepRefusedSharedUpload(Document &document, const QString &text);

    // The users of one installation (AppStateOwners.cpp).
    /// Whether the document holds text of its owner's that the backend has not stored: a change not confirmed, or a
    /// shared text kept with its base for his next sign-in.
    bool waitsForItsOwner(const Document &document) const;
    /// Whether the store holds another user's record of the document (one that could not be kept aside).
    bool isHeldForAnotherUser(const QUuid &id) const;
    /// Whether the store holds a record of the document, anyone's (also when the store cannot say).
    bool isStored(const QUuid &id) const;
    /// At the owner's sign-in: lists the new bodies a crash left without a record, sets aside the other users'
    /// documents that wait for them and takes back the owner's set aside before.
    void takeOwnershipOnSignIn(const QUuid &owner);
    /// Gives each new body noted (NewBodies) whose record the store lacks a record of its owner, not uploaded yet.
    void adoptUnlistedBodies();
    /// Removes the other users' settled documents with their body files, and moves those that wait for their
    /// owner out of the store and the Documents folder into WaitingRecords.
    void setAsideOtherUsersDocuments(const QUuid &owner);
    /// Puts the owner's documents set aside back into the store and the Documents folder.
    void takeBackDocumentsSetAside(const QUuid &owner);

    // Body files changed behind the application's back (AppStateBodyCheck.cpp).
    /// Reads the listed documents' body files off the UI thread: a text other than the one last written or
    /// confirmed is saved and uploaded as an edit; a file that is not UTF-8 is moved aside, the user told, and
    /// the document waits for the backend's text.
    QCoro::Task<void> adoptChangedBodies();
    /// Logs the notice and emits userNotice.
    void tellUser(const QString &notice);
    /// Takes back the signed-in user's last-resort copies as new documents, each announced; a copy whose body could
    /// not be written stays for the next sign-in (AppStateUnsaved.cpp).
    void restoreUnsavedCopies();
    /// Notes the documents whose shared texts a session before could not see stored (their bases kept on disk): the
    /// merge, the body check and the writers leave them to their replicas (AppStateSharedEdits.cpp).
    void noteKeptSharedTexts(const QUuid &owner);
    /// Reloads the sharing lists, then queues the unsent changes, hands the kept shared texts back to their replicas
    /// and reloads the invitations; stops when the user changed meanwhile.
    QCoro::Task<void> loadSharingLists(QString userId);
    /// Hands the shared texts a session before could not see stored back to their replicas, which send and merge
    /// them (AppStateSharedEdits.cpp).
    void restoreSharedTexts();

    // Shared by the document operations (AppStateDocuments.cpp).
    /// Writes the body file; a failure leaves the record without it until its next write.
    static void writeBodyQuietly(const QString &content, Document &document);
    Document *listedDocument(const QUuid &id) const;
    void noteInserted(const Document &document);
    /// Removes the document's body file and record from this device.
    void removeLocally(Document &document);
    void moveOne(Document &document, const QUuid &folderId);
    /// Deletes the document in the backend (made on version, when known) and then forgets its pending deletion; a
    /// failure keeps it pending, and a refusal because of newer text elsewhere gives the document back.
    QCoro::Task<void> deleteInBackend(QUuid id, std::optional<qint64> version, QString title);
    /// Starts the backend deletion of every pending deletion.
    void resendPendingDeletions();
    Document *refreshSharedCopy(Document &document, const SharedDocumentContent &shared);
    Document *makeSharedCopy(const SharedDocumentContent &shared, const QString &userId);

    ModelContext &m_modelContext;
    ConvexService &m_convexService;
    AppStateOptions m_options;
    SyncManager *m_sync = nullptr;
    GroqService *m_groq = nullptr;
    ImageStorageService *m_imageStorage = nullptr;
    CompletionService *m_completion = nullptr;
    InlineDiffManager *m_inlineDiffManager = nullptr;
    DocumentClassificationService *m_classificationService = nullptr;
    UpdateManager *m_updateManager = nullptr;
    ParagraphDiffTracker *m_paragraphTracker = nullptr;
    SignificanceScreeningService *m_significanceScreener = nullptr;
    SuggestionService *m_suggestions = nullptr;
    FolderService *m_folderService = nullptr;
    NLSearchService *m_nlSearchService = nullptr;
    LinkService *m_linkService = nullptr;
    CollaborationService *m_collaboration = nullptr;
    OTManager *m_otManager = nullptr;
    OTTextCoordinator *m_otCoordinator = nullptr;
    /// What the agents see of this state; made before the agents and destroyed after them.
    std::unique_ptr<AppStateAgentHost> m_agentHost;
    AgentService *m_agent = nullptr;
    SubagentService *m_subagentService = nullptr;
    OrchestratorService *m_orchestratorService = nullptr;
    AutonomousAgentService *m_autonomousAgent = nullptr;
    SpeechRecognitionService *m_speechRecognition = nullptr;
    TranscriptionService *m_transcription = nullptr;
    ContextEngineService *m_contextEngine = nullptr;
    ContextTierService *m_contextTier = nullptr;
    ContextFilesystemService *m_contextFilesystem = nullptr;
    ContextExtractionService *m_contextExtraction = nullptr;

    bool m_isAuthenticated = false;
    std::optional<SignInUser> m_currentUser;
    QPointer<SSOAuthService> m_ssoService;
    /// True while signOut runs: the sign-in client's loss of its user, which the sign-out itself causes, leads
    /// to no second sign-out.
    bool m_signingOut = false;
    QList<Document *> m_documents;
    bool m_isLoadingDocuments = false;
    bool m_showOnboarding = false;
    bool m_merging = false;
    QString m_storeError;
    QTimer m_storeRetry;
    std::shared_ptr<DocumentSubscription> m_documentSubscription;
    std::chrono::milliseconds m_subscriptionRetryDelay{0};
    /// When each document entered the local store, or the backend confirmed its first upload, in this process;
    /// the age rule of the merge reads it, since a list may predate either. A document missing here was stored
    /// and uploaded before this process started.
    QHash<QUuid, QDateTime> m_insertedAt;
    /// Other users' documents the last merge found in the store still holding their owners' texts (they could not
    /// be kept aside): the merge inserts no record of the same id over them.
    QSet<QUuid> m_heldForOthers;
    /// The signed-in user's documents whose shared texts wait, kept with their bases, until the sharing lists are
    /// in and restoreSharedTexts hands them to their replicas.
    QSet<QUuid> m_keptSharedTexts;
    /// Documents deleted here since the store was last cleared. A list the backend sent before it deleted
    /// one can arrive after the deletion was confirmed; the merge must not bring the document back.
    QSet<QUuid> m_deletedHere;
};
