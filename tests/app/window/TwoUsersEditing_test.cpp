// Two users edit one shared document at once, each in an application of their own (a process each, with its
// own store and folders) reaching one standalone backend. The owner shares the document; the guest accepts and
// opens it; as soon as each sees the other present, each types into a paragraph of their own, and the owner's
// editor and the backend end with both edits. Then the owner types and the backend stops at once, inside the send
// pause: the guest's copy takes no input, the owner's waiting text and offline edits stay with the document's
// replica, which sends them once the backend is back, once, and the guest's copy catches up with all of it.

#include "app/window/support/EditorScreen.h"
#include "app/window/support/FixedToken.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexSharing.h"
#include "app/backend/support/TestGateway.h"
#include "app/collaboration/CollaborationService.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/state/DocumentStorage.h"
#include "app/state/ModelSettings.h"
#include "app/state/ZoomSettings.h"
#include "app/state/AppStateAgentHost.h"
#include "app/transcripts/views/DocumentBodyAppender.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/EditorCollaboration.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "tests/app/state/support/ConnectionProxy.h"
#include "tests/app/state/support/StandaloneBackend.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {
/// Set for the guest's process: the backend's address, the guest's token and the document's id, one a line.
const char *const guestVariable = "FOLIVO_TWO_USERS_GUEST";
constexpr auto limit = 20s;

const QString ownerId = QStringLiteral("user_ada");
const QString guestId = QStringLiteral("user_grace");
const QString title = QStringLiteral("Plan");
const QString text = QStringLiteral("# Plan\n\nFirst paragraph.\n\nSecond paragraph.");
const QString ownersWords = QStringLiteral(" Ada was here.");
const QString guestsWords = QStringLiteral(" Grace was here.");
const QString merged = QStringLiteral("# Plan\n\nFirst paragraph. Ada was here.\n\nSecond paragraph. Grace was here.");
const QString offlineStart = QStringLiteral(" Offline");
const QString offlineEnd = QStringLiteral(" too.");
const QString offlineWords = offlineStart + offlineEnd;

/// Both edits and the owner's edit made while the backend was away.
QString offlineText()
{
    return QString(merged).replace(ownersWords, ownersWords + offlineWords);
}

QString emailOf(const QString &userId)
{
    return userId + QStringLiteral("@example.com");
}


/// One user's application: a store and folders of its own, the gateway to the standalone backend signed in with
/// the user's token, the application state and an editor screen.
class UserApplication
{
public:
    UserApplication(const QString &dataDir, const QString &url, const QString &userId, const QString &token)
        : m_url(url)
        , m_token(token)
        , m_convex(makeTestGateway(url, m_connector))
        , m_container(QDir(dataDir).filePath(QStringLiteral("user.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(QDir(dataDir).filePath(QStringLiteral("defaults.ini")))
        , m_zoom(m_defaults)
        , m_modelSettings(m_defaults)
    {
        SignInClient &client = SignInClient::shared();
        client.setTokenSource([token](const QString &) { return optionalTokenTask(token); });
        client.setLoaded(true);
        client.completeSignIn(SignInUser{userId, emailOf(userId), std::nullopt},
                              SignInSession{QStringLiteral("session-") + userId});
        m_state =
            std::make_unique<AppState>(*m_container.mainContext(), *m_convex, AppStateOptions{&m_defaults, 10ms, 5s});
        m_state->setCurrentUser(SignInUser{userId, emailOf(userId), std::nullopt});
        m_state->collaboration()->configure(m_convex.get(), userId);
        m_screen = shownEditorScreen(*m_state, editorScreenOptions(m_defaults, m_zoom, m_modelSettings));
    }

    ~UserApplication()
    {
        m_screen.reset();
        waitUntil([] { return false; }, 50ms);
        m_state.reset();
        m_client.reset();
        SignInClient::shared().signOut();
        SignInClient::shared().setTokenSource({});
    }

    /// A client of the same user beside the application, for what the test does outside it.
    BackendClient &client()
    {
        if (!m_client)
            m_client = clientOf(m_url, m_token);
        return *m_client;
    }

    /// A client of whoever holds the token, logged in at the address.
    std::unique_ptr<BackendClient> clientOf(const QString &url, const QString &token)
    {
        std::unique_ptr<BackendClient> client = m_connector.createClient(url, credentialsOf(token));
        runTask(client->login());
        return client;
    }

    ModelContext &context() { return *m_container.mainContext(); }
    ConvexService &convex() { return *m_convex; }
    AppState &state() { return *m_state; }
    CollaborationService &collaboration() { return *m_state->collaboration(); }
    DocumentEditorView &screen() { return *m_screen; }

    /// Types the words at the end of the paragraph that holds the anchor.
    void typeAfter(const QString &anchor, const QString &words)
    {
        const qsizetype at = m_screen->text().indexOf(anchor);
        ASSERT_GE(at, 0);
        m_screen->editor()->setSelectedRange(TextRange{at + anchor.size(), 0});
        QCoreApplication::processEvents();
        QTest::keyClicks(m_screen->editor()->textView(), words);
    }

    bool seesSomeonePresent() { return !collaboration().activePresence().isEmpty(); }

    /// A document of the user's, stored and uploaded at version 1.
    Document *uploadedDocument(const QString &documentTitle, const QString &body)
    {
        auto *document = new Document(Uuid::random(), deterministicUUID(m_state->currentUserId().value()),
                                      documentTitle, QStringLiteral("/"), QUuid(), 1, std::nullopt);
        document->setCloudVersion(1);
        DocumentStorage::shared().write(body, *document);
        context().insert(document);
        context().save();
        m_state->reloadDocuments();
        runTask(client().mutation(QStringLiteral("documents:upsertDocument"),
                                  QJsonObject{{QStringLiteral("id"), Uuid::text(document->id())},
                                              {QStringLiteral("title"), documentTitle},
                                              {QStringLiteral("content"), body},
                                              {QStringLiteral("folderPath"), QStringLiteral("/")},
                                              {QStringLiteral("version"), 1.0},
                                              {QStringLiteral("suggestionsDisabled"), false}}));
        return document;
    }

    /// The document's version as the backend holds it; 0 when it cannot be read.
    qint64 backendVersion(const QString &documentId)
    {
        try {
            const std::optional<SharedDocumentContent> shared =
                runTask(ConvexSharing::getSharedDocument(*m_convex, documentId));
            return shared ? shared->version : 0;
        } catch (const std::exception &) {
            return 0;
        }
    }

    /// The document's text as the backend holds it; empty when it cannot be read.
    QString backendText(const QString &documentId)
    {
        try {
            const std::optional<SharedDocumentContent> shared =
                runTask(ConvexSharing::getSharedDocument(*m_convex, documentId));
            return shared ? shared->content : QString();
        } catch (const std::exception &) {
            return {};
        }
    }

private:
    QString m_url;
    QString m_token;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    ZoomSettings m_zoom;
    ModelSettings m_modelSettings;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DocumentEditorView> m_screen;
    std::unique_ptr<BackendClient> m_client;
};

/// A standalone backend, the owner's application reaching it through a relay of its own, and the guest's client
/// beside it (the guest known to the backend).
class OwnerBehindRelay
{
public:
    explicit OwnerBehindRelay(const QString &dataDir) : m_backend(QDir(dataDir).filePath(QStringLiteral("backend")))
    {
        started = m_backend.start();
        m_proxy = std::make_unique<ConnectionProxy>(m_backend.port());
        m_owner = std::make_unique<UserApplication>(QDir(dataDir).filePath(QStringLiteral("owner")), m_proxy->url(),
                                                    ownerId, m_backend.mintToken(ownerId, emailOf(ownerId)));
        m_guest = m_owner->clientOf(m_backend.url(), m_backend.mintToken(guestId, emailOf(guestId)));
        runTask(m_guest->mutation(
            QStringLiteral("users:ensureUser"),
            QJsonObject{{QStringLiteral("clerkId"), guestId}, {QStringLiteral("email"), emailOf(guestId)}}));
    }

    ConnectionProxy &proxy() { return *m_proxy; }
    UserApplication &owner() { return *m_owner; }
    BackendClient &guest() { return *m_guest; }

    bool started = false;

private:
    StandaloneBackend m_backend;
    std::unique_ptr<ConnectionProxy> m_proxy;
    std::unique_ptr<UserApplication> m_owner;
    std::unique_ptr<BackendClient> m_guest;
};
} // namespace

class TwoUsersEditingTest : public TempFoldersTest
{
protected:
    static bool isGuest() { return qEnvironmentVariableIsSet(guestVariable); }

    /// The guest's process: accepts, opens, types into the second paragraph once the owner is there.
    void editAsGuest()
    {
        const QStringList lines = qEnvironmentVariable(guestVariable).split(u'\n');
        ASSERT_EQ(lines.size(), 4);
        UserApplication guest(dataDir(), lines[0], guestId, lines[1]);
        const QString documentId = lines[2];
        runTask(guest.collaboration().acceptInvitation(documentId));
        Document *document = runTask(guest.state().openSharedDocument(documentId));
        ASSERT_TRUE(document);
        guest.screen().setDocument(document);
        ASSERT_TRUE(waitUntil([&] { return guest.screen().text() == text; }, limit))
            << guest.screen().text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return guest.seesSomeonePresent(); }, limit));
        ASSERT_NO_FATAL_FAILURE(guest.typeAfter(QStringLiteral("Second paragraph."), guestsWords));
        // The owner stops the backend once it holds both edits: offline, the document the guest does not own
        // takes no input.
        ASSERT_TRUE(waitUntil([&] { return gatewayIsOffline(guest.convex()); }, limit));
        EXPECT_TRUE(guest.screen().isReadOnly());
        EXPECT_TRUE(guest.screen().editor()->textView()->isReadOnly());
        // Tells the owner it may bring the backend back (a slow machine could otherwise reconnect unseen).
        QFile sawOffline(lines[3]);
        EXPECT_TRUE(sawOffline.open(QIODevice::WriteOnly));
        sawOffline.close();
        // Back again, the backend hands on what it holds: both edits and the owner's offline one.
        EXPECT_TRUE(waitUntil([&] { return guest.screen().text() == offlineText(); }, limit))
            << guest.screen().text().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !guest.collaboration().hasPendingLocalChanges(); }, limit));
        EXPECT_EQ(guest.backendText(documentId), offlineText());
    }

    /// The owner's document, uploaded and shared with the guest for writing, accepted, in the owner's sharing lists.
    static Document *sharedWithGuest(UserApplication &owner, BackendClient &guest, const QString &documentTitle,
                                     const QString &body)
    {
        Document *document = owner.uploadedDocument(documentTitle, body);
        const QString id = Uuid::text(document->id());
        runTask(owner.collaboration().inviteCollaborator(id, emailOf(guestId), DocumentPermission::write));
        runTask(guest.mutation(QStringLiteral("sharing:acceptInvitation"), QJsonObject{{QStringLiteral("documentId"), id}}));
        runTask(owner.collaboration().loadSharedDocuments());
        return document;
    }

    static bool succeeded(QProcess &process)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)
               && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

TEST_F(TwoUsersEditingTest, BothUsersTypingAtOnceKeepBothEditsAndNothingIsLostWhileTheBackendIsAway)
{
    if (isGuest()) {
        editAsGuest();
        return;
    }
    StandaloneBackend backend(QDir(dataDir()).filePath(QStringLiteral("backend")));
    ASSERT_TRUE(backend.start());
    const QString ownerToken = backend.mintToken(ownerId, emailOf(ownerId));
    const QString guestToken = backend.mintToken(guestId, emailOf(guestId));
    ASSERT_FALSE(ownerToken.isEmpty());
    ASSERT_FALSE(guestToken.isEmpty());

    UserApplication owner(QDir(dataDir()).filePath(QStringLiteral("owner")), backend.url(), ownerId, ownerToken);
    // The owner's document, stored and uploaded at version 1, then shared with the guest for writing.
    auto *document =
        new Document(Uuid::random(), deterministicUUID(ownerId), title, QStringLiteral("/"), QUuid(), 1, std::nullopt);
    document->setCloudVersion(1);
    DocumentStorage::shared().write(text, *document);
    owner.context().insert(document);
    owner.context().save();
    const QString documentId = Uuid::text(document->id());
    runTask(owner.client().mutation(QStringLiteral("documents:upsertDocument"),
                                    QJsonObject{{QStringLiteral("id"), documentId},
                                                {QStringLiteral("title"), title},
                                                {QStringLiteral("content"), text},
                                                {QStringLiteral("folderPath"), QStringLiteral("/")},
                                                {QStringLiteral("version"), 1.0},
                                                {QStringLiteral("suggestionsDisabled"), false}}));
    runTask(owner.collaboration().inviteCollaborator(documentId, emailOf(guestId), DocumentPermission::write));
    ASSERT_TRUE(owner.collaboration().isOwner(documentId));

    QProcess guest;
    const QString guestSawOffline = QDir(dataDir()).filePath(QStringLiteral("guest-saw-offline"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(guestVariable),
                       QStringList{backend.url(), guestToken, documentId, guestSawOffline}.join(u'\n'));
    guest.setProcessEnvironment(environment);
    guest.setProcessChannelMode(QProcess::ForwardedChannels);
    guest.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TwoUsersEditingTest.") + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())});

    owner.screen().setDocument(document);
    ASSERT_TRUE(waitUntil([&] { return owner.seesSomeonePresent(); }, limit));
    ASSERT_NO_FATAL_FAILURE(owner.typeAfter(QStringLiteral("First paragraph."), ownersWords));
    EXPECT_TRUE(waitUntil([&] { return owner.screen().text() == merged; }, limit))
        << owner.screen().text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return owner.backendText(documentId) == merged; }, limit));

    // The owner types and the backend goes away inside the send pause; the owner goes on typing offline. The waiting
    // shared text and the edits made offline are one text: it reaches the backend once, when it is back.
    ASSERT_NO_FATAL_FAILURE(owner.typeAfter(ownersWords.trimmed(), offlineStart));
    backend.stop();
    ASSERT_TRUE(waitUntil([&] { return gatewayIsOffline(owner.convex()); }, limit));
    ASSERT_NO_FATAL_FAILURE(owner.typeAfter(offlineStart, offlineEnd));
    EXPECT_EQ(owner.screen().text(), offlineText());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(guestSawOffline); }, limit));
    ASSERT_TRUE(backend.start());
    EXPECT_TRUE(waitUntil([&] { return owner.backendText(documentId) == offlineText(); }, limit));
    EXPECT_TRUE(succeeded(guest));
    EXPECT_EQ(owner.screen().text(), offlineText());
}

// The user types in one shared document and opens another inside the send pause, or before a slow backend answered
// the send: each text reaches its own document once, and each document's record takes only its own version.
TEST_F(TwoUsersEditingTest, ATextTypedBeforeAnotherSharedDocumentIsOpenedReachesItsOwnDocument)
{
    OwnerBehindRelay users(dataDir());
    ASSERT_TRUE(users.started);
    UserApplication &owner = users.owner();
    ConnectionProxy &proxy = users.proxy();

    for (const bool slowAnswer : {false, true}) {
        SCOPED_TRACE(slowAnswer ? "opened before the slow answer came" : "opened inside the send pause");
        proxy.setAnswerDelay(0ms);
        Document *first = sharedWithGuest(owner, users.guest(), QStringLiteral("First"), QStringLiteral("# First\n\nOne."));
        Document *second =
            sharedWithGuest(owner, users.guest(), QStringLiteral("Second"), QStringLiteral("# Second\n\nTwo."));
        owner.screen().setDocument(first);
        ASSERT_FALSE(owner.screen().collaboration()->sharedDocumentId().isEmpty());

        proxy.setAnswerDelay(slowAnswer ? 800ms : 0ms);
        ASSERT_NO_FATAL_FAILURE(owner.typeAfter(QStringLiteral("One."), QStringLiteral(" Ada in the first.")));
        if (slowAnswer)
            waitUntil([] { return false; }, 400ms); // the send is on its way, its answer held back
        owner.screen().setDocument(second);
        ASSERT_NO_FATAL_FAILURE(owner.typeAfter(QStringLiteral("Two."), QStringLiteral(" Ada in the second.")));

        const QString firstId = Uuid::text(first->id());
        const QString secondId = Uuid::text(second->id());
        EXPECT_TRUE(waitUntil([&] { return !owner.collaboration().hasPendingLocalChanges(); }, limit));
        EXPECT_EQ(owner.backendText(firstId), QStringLiteral("# First\n\nOne. Ada in the first."));
        EXPECT_EQ(owner.backendText(secondId), QStringLiteral("# Second\n\nTwo. Ada in the second."));
        EXPECT_TRUE(waitUntil([&] { return first->cloudVersion() == owner.backendVersion(firstId); }, limit))
            << first->cloudVersion() << " " << owner.backendVersion(firstId);
        EXPECT_EQ(second->cloudVersion(), owner.backendVersion(secondId));
        owner.screen().setDocument(nullptr);
    }
}

// The owner's connection alone is cut inside the send pause; the owner goes on typing offline while the guest writes
// another paragraph. Back online, the owner's words are merged into the shared text like a collaborator's: every
// word once, in the document itself, and no conflict copy.
TEST_F(TwoUsersEditingTest, AnOwnerCutOffInsideTheSendPauseHasHisWordsMergedOnceWithTheGuests)
{
    OwnerBehindRelay users(dataDir());
    ASSERT_TRUE(users.started);
    UserApplication &owner = users.owner();
    ConnectionProxy &proxy = users.proxy();
    Document *document = sharedWithGuest(owner, users.guest(), title, text);
    const QString id = Uuid::text(document->id());
    owner.screen().setDocument(document);
    ASSERT_FALSE(owner.screen().collaboration()->sharedDocumentId().isEmpty());

    const qint64 stored = owner.backendVersion(id);
    ASSERT_NO_FATAL_FAILURE(owner.typeAfter(QStringLiteral("First paragraph."), ownersWords));
    proxy.cut();
    ASSERT_TRUE(waitUntil([&] { return gatewayIsOffline(owner.convex()); }, limit));
    ASSERT_NO_FATAL_FAILURE(owner.typeAfter(ownersWords.trimmed(), offlineWords));
    runTask(users.guest().mutationWithResult(
        QStringLiteral("documents:updateSharedContent"),
        QJsonObject{{QStringLiteral("documentId"), id},
                    {QStringLiteral("content"), QString(text).replace(QStringLiteral("Second paragraph."),
                                                                      QStringLiteral("Second paragraph.") + guestsWords)},
                    {QStringLiteral("baseVersion"), double(stored)}}));
    proxy.restore();

    EXPECT_TRUE(waitUntil([&] { return owner.backendText(id) == offlineText(); }, limit))
        << owner.backendText(id).toStdString();
    EXPECT_TRUE(waitUntil([&] { return owner.screen().text() == offlineText(); }, limit))
        << owner.screen().text().toStdString();
    QStringList titles;
    for (const Document *listed : owner.state().documents())
        titles.append(listed->title());
    EXPECT_EQ(titles, QStringList{title});
}

// The guest's copy of the owner's document, written while it is not shown by the agent's Apply and by a transcript
// appended to it, as the owner writes too: each text goes out through the shared send and merges with the owner's,
// and opening the document afterwards shows every word once instead of writing the owner's text over them.
TEST_F(TwoUsersEditingTest, AGuestsEditsByTheAgentAndATranscriptReachTheSharedTextAndStay)
{
    StandaloneBackend backend(QDir(dataDir()).filePath(QStringLiteral("backend")));
    ASSERT_TRUE(backend.start());
    const QString ownerToken = backend.mintToken(ownerId, emailOf(ownerId));
    const QString guestToken = backend.mintToken(guestId, emailOf(guestId));
    UserApplication guest(QDir(dataDir()).filePath(QStringLiteral("guest")), backend.url(), guestId, guestToken);
    const std::unique_ptr<BackendClient> owner = guest.clientOf(backend.url(), ownerToken);
    runTask(owner->mutation(QStringLiteral("users:ensureUser"),
                            QJsonObject{{QStringLiteral("clerkId"), ownerId}, {QStringLiteral("email"), emailOf(ownerId)}}));
    const QString id = Uuid::text(Uuid::random());
    runTask(owner->mutation(QStringLiteral("documents:upsertDocument"),
                            QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("title"), title},
                                        {QStringLiteral("content"), text},
                                        {QStringLiteral("folderPath"), QStringLiteral("/")},
                                        {QStringLiteral("version"), 1.0},
                                        {QStringLiteral("suggestionsDisabled"), false}}));
    runTask(owner->mutation(QStringLiteral("sharing:inviteCollaborator"),
                            QJsonObject{{QStringLiteral("documentId"), id},
                                        {QStringLiteral("email"), emailOf(guestId)},
                                        {QStringLiteral("permission"), QStringLiteral("write")}}));
    runTask(guest.collaboration().acceptInvitation(id));
    Document *copy = runTask(guest.state().openSharedDocument(id));
    ASSERT_NE(copy, nullptr);

    struct Writer
    {
        const char *name;
        QString words;
        /// What the owner writes first; none: the owner writes nothing.
        QString ownersWords;
        std::function<void(Document &, const QString &)> write;
    };
    const QList<Writer> writers{
        {"the agent's Apply", QStringLiteral("Applied by the agent."), QStringLiteral("Owner before the agent."),
         [&](Document &document, const QString &words) {
             const QString body = AppStateAgentHost(guest.state()).documentText(document).value();
             AppStateAgentHost(guest.state()).saveDocument(document, body + QStringLiteral("\n\n") + words);
         }},
        // The copy's body file still lacks the owner's words the agent's text was merged with.
        {"a transcript", QStringLiteral("Spoken by the guest."), QString(),
         [&](Document &document, const QString &words) { DocumentBodyAppender::of(guest.state()).append(document, words); }},
    };
    QStringList everyWord{QStringLiteral("First paragraph."), QStringLiteral("Second paragraph.")};
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        if (!writer.ownersWords.isEmpty()) {
            const QString stored = guest.backendText(id);
            runTask(owner->mutationWithResult(
                QStringLiteral("documents:updateSharedContent"),
                QJsonObject{{QStringLiteral("documentId"), id},
                            {QStringLiteral("content"), QStringLiteral("%1\n\n%2").arg(writer.ownersWords, stored)},
                            {QStringLiteral("baseVersion"), double(guest.backendVersion(id))}}));
            everyWord << writer.ownersWords;
        }
        writer.write(*copy, writer.words);
        everyWord << writer.words;
        EXPECT_TRUE(waitUntil([&] { return !guest.collaboration().hasPendingLocalChanges(); }, limit));
        const QString shared = guest.backendText(id);
        for (const QString &words : std::as_const(everyWord))
            EXPECT_EQ(shared.count(words), 1) << words.toStdString() << " in " << shared.toStdString();
    }

    guest.screen().setDocument(copy);
    EXPECT_TRUE(waitUntil([&] { return guest.screen().text() == guest.backendText(id); }, limit))
        << guest.screen().text().toStdString();
    QStringList titles;
    for (const Document *listed : guest.state().documents())
        titles.append(listed->title());
    EXPECT_EQ(titles, QStringList{title});
}
