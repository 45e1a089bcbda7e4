/*
 * Lets the typed Convex calls and a complete BackendServer meet in one process, with the server's
 * data in a temporary folder. The fixture starts the server, then the connector, then one service
 * per user, and signs each user in by switching the shared SignInClient before that service logs
 * in. Tests act as the owner and, where sharing matters, as a guest or a stranger too; they change
 * data through one service and check it through reads or live streams, often of another. The clock
 * is advanced by hand where the order of a list depends on time. Teardown runs the other way:
 * services, pending deletions, connector, server.
 */
#include "support/TestDocument.h"

#include "app/backend/ConvexContext.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClientError.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"
#include "server/ServerDatabase.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Every ConvexService call against the real backend, in-process and over the WebSocket: the backend must
// accept exactly the arguments the service sends, and its answers must decode with the service's strict
// records.

namespace {

// Selects the URL that deploymentUrl() returns. Both choices end at the same server object, so
// each test expects the same results from either.
enum class Transport { inProcess, webSocket };

// GoogleTest appends this text to the test name, where it accepts only letters, digits and
// underscores and needs each value to give a different name.
std::string transportName(const ::testing::TestParamInfo<Transport> &info)
{
    return info.param == Transport::inProcess ? "InProcess" : "WebSocket";
}

/// Someone who signs in: the sign-in service's user id, address and name.
struct Person
{
    QString id;
    QString email;
    QString fullName;
};

// The ids come back in records as userId or ownerId, invitations go to the addresses, and the
// names appear as ownerName and displayName, so all three have to differ between the people.
const Person alice{QStringLiteral("user_alice"), QStringLiteral("alice@example.com"), QStringLiteral("Alice")};
const Person bob{QStringLiteral("user_bob"), QStringLiteral("bob@example.com"), QStringLiteral("Bob")};
const Person carol{QStringLiteral("user_carol"), QStringLiteral("carol@example.com"), QStringLiteral("Carol")};

// Takes the texts by value because a coroutine keeps its own copies of such parameters, while
// references could dangle once it is suspended. The server is only pointed to and has to outlive
// the task.
QCoro::Task<std::optional<QString>> mintToken(BackendServer *server, QString userId, QString email)
{
    co_return server->issueSessionToken(userId, email);
}

// Gives the same token as mintToken, but as a plain QString, which is the form the
// CredentialSource providers at the end use.
QCoro::Task<QString> bearerToken(BackendServer *server, QString userId, QString email)
{
    co_return server->issueSessionToken(userId, email);
}

QCoro::Task<void> noLogout()
{
    co_return;
}

/// The stream's values until one satisfies the condition (at most a few); none when it ends first.
template <typename T, typename Condition>
std::optional<T> nextWhere(AsyncStream<T> &stream, Condition condition)
{
    // A stream may deliver states in between, so up to ten values are tried, each awaited for up
    // to 5 seconds. Ten misses give an empty result just as an ended stream does, and callers
    // treat both as a failure.
    for (int i = 0; i < 10; ++i) {
        std::optional<T> value = runTask(stream.next(), std::chrono::seconds(5));
        // The test for an empty value has to come first, as the condition reads the value.
        if (!value || condition(*value))
            return value;
    }
    return std::nullopt;
}

/// The backend's refusal of the call; empty when the call succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> call)
{
    try {
        // Only BackendClientError counts as a refusal. Another exception, for instance one from
        // decoding the answer, passes through and fails the test instead of being taken for the
        // expected refusal.
        runTask(std::move(call));
    } catch (const BackendClientError &error) {
        return error.message();
    }
    return {};
}

/// Every decoded field of the documents, one line each, in order.
QStringList rowsOf(const QList<DocumentResponse> &documents)
{
    QStringList rows;
    for (const DocumentResponse &document : documents) {
        // Missing optional texts become "-", so they differ from empty ones; a missing
        // suggestionsDisabled reads as 0, the same as false. The times are written with 'f'
        // because the default format keeps six digits: 1700000000000 and 1700000001000 would both
        // become 1.7e+12 and look equal.
        rows.append(QStringList{document._id, document.swiftDataId.value_or(QStringLiteral("-")), document.userId,
                                document.title, document.content, document.folderPath,
                                document.folderId.value_or(QStringLiteral("-")), QString::number(document.version),
                                document.context.value_or(QStringLiteral("-")),
                                QString::number(document.suggestionsDisabled.value_or(false)),
                                QString::number(document.createdAt, 'f'), QString::number(document.updatedAt, 'f')}
                        .join(u'|'));
    }
    return rows;
}

QByteArray tinyPng()
{
    // Two pixels wide and one high: the image test registers exactly this size as 2.0 by 1.0.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage needs a device open for writing. The buffer writes straight into bytes, which
    // therefore has to be declared before it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A finished reply of the network access manager.
std::unique_ptr<QNetworkReply> finished(QNetworkReply *reply)
{
    // The caller of a QNetworkAccessManager has to delete the reply, so it is owned before the
    // wait begins and is freed even if the wait throws.
    std::unique_ptr<QNetworkReply> owned(reply);
    waitUntil([&] { return owned->isFinished(); });
    return owned;
}

int statusOf(const QNetworkReply &reply)
{
    // Without an HTTP answer the attribute is missing and toInt() gives 0, so a lost connection
    // fails a check for 200.
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

/// A backend server over a temporary folder, listening on 127.0.0.1, and one ConvexService per signed-in
/// user reaching it through the transport under test.
///
/// Every service reads the one shared sign-in client. A user's service therefore logs in right after the
/// sign-in client was switched to that user, and keeps that session: a client logs in again only a minute
/// later (the test clock moves by seconds) or when it is rebuilt, which no test does.
class ConvexServiceEndToEndTest : public TempFoldersTest, public ::testing::WithParamInterface<Transport>
{
protected:
    // The server listens before the first service is made, because deploymentUrl() needs the port.
    // Asking for port 0 lets the system pick a free one, so runs side by side do not collide.
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        m_port = server->listen(QHostAddress::LocalHost, 0);
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        owner = &serviceFor(alice);
    }

    void TearDown() override
    {
        // The services were built on a reference to the connector and go first. From here on owner
        // points to nothing and is not used again.
        m_services.clear();
        // A dropped live stream lets its client go on a later turn of the event loop, and a client is
        // deleted later still: both happen here, so that no client outlives the server.
        QCoreApplication::sendPostedEvents();
        // Deferred deletions have to be asked for by type: a plain sendPostedEvents() outside a
        // running event loop leaves them in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connector.reset();
        server.reset();
        SignInClient::shared().signOut();
        // The token source holds a bare pointer to the server destroyed above, so it is removed
        // before a later test can ask it for a token.
        SignInClient::shared().setTokenSource({});
        TempFoldersTest::TearDown();
    }

    QString deploymentUrl() const
    {
        return GetParam() == Transport::inProcess ? QStringLiteral("local:")
                                                  : QStringLiteral("ws://127.0.0.1:%1").arg(m_port);
    }

    /// A service signed in as the person, with the person registered.
    ConvexService &serviceFor(const Person &person)
    {
        auto service = std::make_unique<ConvexService>(deploymentUrl(), *connector);
        SignInClient &signIn = SignInClient::shared();
        BackendServer *backend = server.get();
        const QString userId = person.id;
        const QString email = person.email;
        // The lambda copies the id and the address because it stays with the shared sign-in client
        // after this function returns. It ignores the template name it is given.
        signIn.setTokenSource([backend, userId, email](const QString &) { return mintToken(backend, userId, email); });
        signIn.setLoaded(true);
        // The token source is replaced before the sign-in is completed, so whoever reacts to the
        // sign-in already gets tokens of the new person.
        signIn.completeSignIn(SignInUser{person.id, person.email, person.fullName},
                              SignInSession{QStringLiteral("session-") + person.id});
        // Logs in here and not at the first call, since by then the shared sign-in client may
        // already belong to the next person.
        runTask(service->ensureClerkAuthenticated());
        // Registration gives the backend the address that invitations are matched against and the
        // name that other users are shown.
        runTask(ConvexUsers::ensureUser(*service, person.id, person.email, person.fullName));
        m_services.push_back(std::move(service));
        return *m_services.back();
    }

    /// Uploads a document of the owner's and gives its id text.
    QString ownedDocument(const QString &title, const QString &content)
    {
        const QUuid id = Uuid::random();
        // The path "/Work" and version 1 are read back by the sharing test, and its first edit is
        // based on that version.
        const TestDocument document(id, title, QStringLiteral("/Work"), {}, 1, std::nullopt, false);
        runTask(ConvexDocuments::upsertDocument(*owner, document.document(), content));
        return Uuid::text(id);
    }

    /// Invites the person to the owner's document and has them accept.
    void share(const QString &documentId, ConvexService &guest, const Person &person, const QString &permission)
    {
        // The guest service has to be the one signed in as this person; otherwise the acceptance
        // would come from a user who was not invited.
        runTask(ConvexSharing::inviteCollaborator(*owner, documentId, person.email, permission));
        runTask(ConvexSharing::acceptInvitation(guest, documentId));
    }

    // Declared before m_useClock, which refers to it: members are built in this order and
    // destroyed in reverse.
    ManualClock clock;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    // Points into m_services and owns nothing.
    ConvexService *owner = nullptr;

private:
    ScopedClock m_useClock{clock};
    quint16 m_port = 0;
    // Holding the services through pointers keeps their addresses fixed when the vector grows, so
    // owner and the references returned by serviceFor() stay valid as further users are added.
    std::vector<std::unique_ptr<ConvexService>> m_services;
};

TEST_P(ConvexServiceEndToEndTest, documentsAreUploadedFollowedLiveReadAndDeleted)
{
    // Subscribing before anything is stored makes the first value the empty list; later values
    // then come from the changes made below.
    AsyncStream<QList<DocumentResponse>> live = ConvexDocuments::subscribeToDocuments(*owner);
    const std::optional<QList<DocumentResponse>> first = runTask(live.next());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEmpty());

    const QUuid folderId = Uuid::random();
    const QUuid filedUuid = Uuid::random();
    // Each optional part is filled in here, and left out for the second document further down. The
    // umlaut and the emoji check that text beyond ASCII survives both transports.
    TestDocument filed(filedUuid, QStringLiteral("Pläne 🌿"), QStringLiteral("/Work"), folderId, 3,
                       QStringLiteral("a plan"), true);
    // The first upload already carries version 3 and gets 3 back: the backend takes over the
    // version it is sent and does not start counting at 1.
    EXPECT_EQ(runTask(ConvexDocuments::upsertDocument(*owner, filed.document(), QStringLiteral("# Pläne\nSteps 🌿"))),
              3);
    const QString filedId = Uuid::text(filedUuid);

    const auto delivered = nextWhere(live, [](const QList<DocumentResponse> &list) { return !list.isEmpty(); });
    ASSERT_TRUE(delivered);
    ASSERT_EQ(delivered->size(), 1);
    const DocumentResponse &record = delivered->first();
    EXPECT_FALSE(record._id.isEmpty());
    EXPECT_EQ(record.swiftDataId, filedId);
    EXPECT_EQ(record.userId, alice.id);
    EXPECT_EQ(record.title, "Pläne 🌿");
    EXPECT_EQ(record.content, "# Pläne\nSteps 🌿");
    EXPECT_EQ(record.folderPath, "/Work");
    EXPECT_EQ(record.folderId, Uuid::text(folderId));
    EXPECT_EQ(record.version, 3);
    EXPECT_EQ(record.context, "a plan");
    EXPECT_EQ(record.suggestionsDisabled, true);
    EXPECT_FALSE(record.deletedAt);
    EXPECT_GT(record.createdAt, 0);
    EXPECT_GE(record.updatedAt, record.createdAt);

    // Without folder and context, at the top level; a later upload of the same document replaces it.
    clock.advance(1000);
    // The second between the uploads gives this document the later change time, which puts it
    // ahead of the first one in the list.
    const QUuid looseUuid = Uuid::random();
    TestDocument loose(looseUuid, QStringLiteral("Note"), QString(), {}, 1, std::nullopt, false);
    runTask(ConvexDocuments::upsertDocument(*owner, loose.document(), QStringLiteral("first")));
    // Title and version change but the id stays, so the next upload replaces the record and the
    // list holds two documents, not three.
    loose.edit(QStringLiteral("Note, renamed"), 2);
    EXPECT_EQ(runTask(ConvexDocuments::upsertDocument(*owner, loose.document(), QStringLiteral("second"))), 2);
    const QString looseId = Uuid::text(looseUuid);

    // The live list ends up as a fresh read has it, field by field.
    QList<DocumentResponse> documents = runTask(ConvexDocuments::getDocuments(*owner));
    // Captures documents by reference, so each later assignment of a fresh read also changes what
    // the live list is compared with.
    const auto sameAsRead = [&](const QList<DocumentResponse> &list) { return rowsOf(list) == rowsOf(documents); };
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[0].swiftDataId, looseId); // the most recently changed first
    EXPECT_EQ(documents[0].title, "Note, renamed");
    EXPECT_EQ(documents[0].content, "second");
    EXPECT_EQ(documents[0].folderPath, "");
    EXPECT_EQ(documents[0].version, 2);
    EXPECT_FALSE(documents[0].folderId);
    EXPECT_FALSE(documents[0].context);
    EXPECT_EQ(documents[0].suggestionsDisabled, false);
    // Two uploads can lead to more than one delivery, for example one that still has the text
    // "first"; those are skipped until a list equals the read.
    EXPECT_TRUE(nextWhere(live, sameAsRead));

    // A change moves the document to the front of the live list, as in a fresh read.
    clock.advance(1000);
    filed.edit(QStringLiteral("Plans"), 4);
    runTask(ConvexDocuments::upsertDocument(*owner, filed.document(), QStringLiteral("Steps")));
    documents = runTask(ConvexDocuments::getDocuments(*owner));
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[0].swiftDataId, filedId);
    EXPECT_TRUE(nextWhere(live, sameAsRead));

    // A deleted document disappears from the read altogether, unlike a folder, which stays listed
    // with a mark.
    runTask(ConvexDocuments::deleteDocumentByUUID(*owner, filedId));
    documents = runTask(ConvexDocuments::getDocuments(*owner));
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents.first().swiftDataId, looseId);
    EXPECT_TRUE(nextWhere(live, sameAsRead));
}

TEST_P(ConvexServiceEndToEndTest, usersAreRegisteredWithTheirModelSettings)
{
    // Registering again, with or without a name, is accepted; another user's id is not.
    runTask(ConvexUsers::ensureUser(*owner, alice.id, alice.email, std::nullopt));
    // The data is complete and would do for that user's own session. It is refused because the
    // session belongs to someone else.
    EXPECT_FALSE(failureOf(ConvexUsers::ensureUser(*owner, bob.id, bob.email, bob.fullName)).isEmpty());

    // With nothing stored the answer is empty, not a record of default values.
    EXPECT_FALSE(runTask(ConvexModels::getModelSettings(*owner)));
    EXPECT_FALSE(runTask(ConvexUsers::getUserSummary(*owner)));

    // Sends only the flag. The value false has to arrive as a value, distinct from the two models,
    // which are left out and stay empty.
    runTask(ConvexModels::updateModelSettings(*owner, std::nullopt, std::nullopt, false));
    std::optional<ModelSettingsResponse> settings = runTask(ConvexModels::getModelSettings(*owner));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->suggestionsEnabled, false);
    EXPECT_FALSE(settings->inlineEditModel);
    EXPECT_FALSE(settings->agentModel);

    // Writes the row straight into the server's database, so the read has something to return. The
    // NULL hash has to decode as an empty optional and not as an empty text.
    server->core().database().exec(QStringLiteral("INSERT INTO user_summaries (userId, summary, summaryUpdatedAt, "
                                                  "memoryHash) VALUES (?, 'Writes about birds', 1500, NULL)"),
                                   {alice.id});
    const std::optional<UserSummaryResponse> summary = runTask(ConvexUsers::getUserSummary(*owner));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->summary, "Writes about birds");
    EXPECT_EQ(summary->summaryUpdatedAt, 1500);
    EXPECT_FALSE(summary->memoryHash);

    // Names the two models and leaves out the flag, which has to keep the false stored before. An
    // omitted setting means "leave as it is", not "clear".
    runTask(ConvexModels::updateModelSettings(*owner, QStringLiteral("fast-model"), QStringLiteral("deep-model"),
                                              std::nullopt));
    runTask(ConvexModels::updateModelSettings(*owner, std::nullopt, std::nullopt,
                                              std::nullopt)); // an empty map changes nothing
    settings = runTask(ConvexModels::getModelSettings(*owner));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->inlineEditModel, "fast-model");
    EXPECT_EQ(settings->agentModel, "deep-model");
    EXPECT_EQ(settings->suggestionsEnabled, false);
}

TEST_P(ConvexServiceEndToEndTest, foldersAreCreatedRenamedListedAndDeleted)
{
    EXPECT_TRUE(runTask(ConvexFolders::getFolders(*owner)).isEmpty());

    const QString parent = Uuid::text(Uuid::random());
    const QString child = Uuid::text(Uuid::random());
    runTask(
        ConvexFolders::upsertFolder(*owner, parent, QStringLiteral("Work"), QStringLiteral("blue"), std::nullopt, 0));
    runTask(ConvexFolders::upsertFolder(*owner, child, QStringLiteral("Drafts"), QStringLiteral("red"), parent, 3));
    // The same id a second time changes name and colour in place, which is why two folders are
    // listed below and not three.
    runTask(
        ConvexFolders::upsertFolder(*owner, child, QStringLiteral("Old drafts"), QStringLiteral("green"), parent, 3));

    QList<FolderResponse> folders = runTask(ConvexFolders::getFolders(*owner));
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].swiftDataId, parent);
    EXPECT_EQ(folders[0].name, "Work");
    EXPECT_EQ(folders[0].color, "blue");
    EXPECT_FALSE(folders[0].parentFolderId);
    EXPECT_EQ(folders[0].sortOrder, 0);
    EXPECT_EQ(folders[0].userId, alice.id);
    EXPECT_FALSE(folders[0]._id.isEmpty());
    EXPECT_GT(folders[0].createdAt, 0);
    EXPECT_EQ(folders[1].swiftDataId, child);
    EXPECT_EQ(folders[1].name, "Old drafts");
    EXPECT_EQ(folders[1].color, "green");
    EXPECT_EQ(folders[1].parentFolderId, parent);
    EXPECT_EQ(folders[1].sortOrder, 3);
    EXPECT_FALSE(folders[1].deletedAt);

    // A deleted folder stays listed with its deletion mark, so that other devices learn of it.
    runTask(ConvexFolders::deleteFolder(*owner, child));
    folders = runTask(ConvexFolders::getFolders(*owner));
    ASSERT_EQ(folders.size(), 2);
    // Compares both ways: the child has to carry the mark and the parent must not. as_const keeps
    // the loop from detaching the shared list.
    for (const FolderResponse &folder : std::as_const(folders))
        EXPECT_EQ(folder.deletedAt.has_value(), folder.swiftDataId == child) << folder.name.toStdString();
}

TEST_P(ConvexServiceEndToEndTest, memoriesAreStoredAndReadNewestFirst)
{
    // An empty list is accepted and stores nothing; the count of two below would show it
    // otherwise.
    runTask(ConvexUsers::createMemory(*owner, {})); // nothing to send
    const QString source = Uuid::text(Uuid::random());
    // Both memories go in one call. The later one in the batch counts as the newer, so "Birds" is
    // expected at index 0.
    runTask(ConvexUsers::createMemory(
        *owner, {
                    MemoryInput{QStringLiteral("Writes short sentences"), QStringLiteral("style"), 0.75, source},
                    MemoryInput{QStringLiteral("Birds"), QStringLiteral("topic"), std::nullopt, std::nullopt},
                }));

    const QList<MemoryResponse> memories = runTask(ConvexUsers::getMemories(*owner, 10, std::nullopt));
    ASSERT_EQ(memories.size(), 2);
    EXPECT_EQ(memories[0].content, "Birds");
    EXPECT_EQ(memories[0].type, "topic");
    EXPECT_FALSE(memories[0].confidence);
    EXPECT_FALSE(memories[0].sourceDocumentId);
    EXPECT_EQ(memories[1].content, "Writes short sentences");
    EXPECT_EQ(memories[1].confidence, 0.75);
    EXPECT_EQ(memories[1].sourceDocumentId, source);
    EXPECT_EQ(memories[1].userId, alice.id);
    EXPECT_FALSE(memories[1]._id.isEmpty());
    EXPECT_GT(memories[1].createdAt, 0);

    const QList<MemoryResponse> styles = runTask(ConvexUsers::getMemories(*owner, 10, QStringLiteral("style")));
    ASSERT_EQ(styles.size(), 1);
    EXPECT_EQ(styles[0].type, "style");
    // Two memories are stored, so a single result shows that the limit of 1 is applied.
    EXPECT_EQ(runTask(ConvexUsers::getMemories(*owner, 1, std::nullopt)).size(), 1);
}

TEST_P(ConvexServiceEndToEndTest, sharingInvitesAcceptsAndGuardsTheSharedText)
{
    ConvexService &guest = serviceFor(bob);
    const QString documentId = ownedDocument(QStringLiteral("Shared plan"), QStringLiteral("Draft"));

    // The address goes as typed; the backend matches it to the invitee's regardless of case and spaces.
    runTask(ConvexSharing::inviteCollaborator(*owner, documentId, QStringLiteral(" Bob@Example.com"),
                                              QStringLiteral("write")));
    const QList<ShareInvitation> invitations = runTask(ConvexSharing::getPendingInvitations(guest));
    ASSERT_EQ(invitations.size(), 1);
    EXPECT_EQ(invitations[0].documentId, documentId);
    EXPECT_EQ(invitations[0].documentTitle, "Shared plan");
    EXPECT_EQ(invitations[0].ownerName, "Alice");
    EXPECT_EQ(invitations[0].permission, DocumentPermission::write);
    EXPECT_TRUE(invitations[0].invitedAt.isValid());

    QList<Collaborator> collaborators = runTask(ConvexSharing::getCollaborators(*owner, documentId));
    ASSERT_EQ(collaborators.size(), 1);
    // The list shows the registered address, not the text with the space and capitals that was
    // typed in the invitation.
    EXPECT_EQ(collaborators[0].email, bob.email);
    EXPECT_EQ(collaborators[0].status, CollaboratorStatus::pending);
    EXPECT_FALSE(collaborators[0].acceptedAt);

    runTask(ConvexSharing::acceptInvitation(guest, documentId));
    EXPECT_TRUE(runTask(ConvexSharing::getPendingInvitations(guest)).isEmpty());
    const QList<SharedDocumentInfo> withMe = runTask(ConvexSharing::getSharedWithMe(guest));
    ASSERT_EQ(withMe.size(), 1);
    EXPECT_EQ(withMe[0].documentId, documentId);
    EXPECT_EQ(withMe[0].ownerName, "Alice");
    EXPECT_EQ(withMe[0].permission, DocumentPermission::write);
    // The owner's list counts the collaborators and leaves out the owner's name; the guest's list
    // above names the owner instead.
    const QList<SharedDocumentInfo> byMe = runTask(ConvexSharing::getSharedByMe(*owner));
    ASSERT_EQ(byMe.size(), 1);
    EXPECT_EQ(byMe[0].collaboratorCount, 1);
    EXPECT_FALSE(byMe[0].ownerName);

    // Read again after the acceptance. This list also supplies the collaborator id with which the
    // permission is changed further down.
    collaborators = runTask(ConvexSharing::getCollaborators(*owner, documentId));
    ASSERT_EQ(collaborators.size(), 1);
    EXPECT_EQ(collaborators[0].status, CollaboratorStatus::accepted);
    EXPECT_EQ(collaborators[0].displayName, "Bob");
    EXPECT_TRUE(collaborators[0].acceptedAt);

    const std::optional<SharedDocumentContent> opened = runTask(ConvexSharing::getSharedDocument(guest, documentId));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, documentId);
    EXPECT_EQ(opened->content, "Draft");
    EXPECT_EQ(opened->folderPath, "/Work");
    EXPECT_EQ(opened->ownerId, alice.id);
    EXPECT_EQ(opened->version, 1);

    // The owner follows the text the collaborator writes.
    AsyncStream<DocumentContentUpdate> text = ConvexSharing::subscribeToDocumentContent(*owner, documentId);
    const std::optional<DocumentContentUpdate> current = runTask(text.next());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->content, "Draft");
    // The last argument is the version the edit is based on. An edit based on 1 is stored as
    // version 2, and that number is returned.
    EXPECT_EQ(runTask(ConvexSharing::updateSharedContent(guest, documentId, QStringLiteral("Draft, edited"), 1)), 2);
    const auto edited = nextWhere(text, [](const DocumentContentUpdate &update) { return update.version == 2; });
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->content, "Draft, edited");
    EXPECT_GT(edited->updatedAt, 0);

    // Reading rights do not let the collaborator write; a stranger reads nothing and writes nothing.
    runTask(
        ConvexSharing::updateCollaboratorPermission(*owner, documentId, collaborators[0].id, QStringLiteral("read")));
    // The edit names version 2, which is current, so the refusal comes from the reading right and
    // not from an outdated version.
    EXPECT_FALSE(
        failureOf(ConvexSharing::updateSharedContent(guest, documentId, QStringLiteral("vandalised"), 2)).isEmpty());
    // value(0) gives a default record if the list is empty, where indexing would fail outright.
    EXPECT_EQ(runTask(ConvexSharing::getSharedWithMe(guest)).value(0).permission, DocumentPermission::read);
    ConvexService &stranger = serviceFor(carol);
    // For a stranger, reads answer empty instead of failing, and only the write is refused. Hence
    // the reads are checked by their result and the write by its error.
    EXPECT_FALSE(runTask(ConvexSharing::getSharedDocument(stranger, documentId)));
    EXPECT_TRUE(runTask(ConvexSharing::getCollaborators(stranger, documentId)).isEmpty());
    EXPECT_TRUE(runTask(ConvexSharing::getSharedWithMe(stranger)).isEmpty());
    EXPECT_FALSE(
        failureOf(ConvexSharing::updateSharedContent(stranger, documentId, QStringLiteral("vandalised"), 2)).isEmpty());
    // Read through the owner, to show that neither refused write changed the text.
    EXPECT_EQ(runTask(ConvexSharing::getSharedDocument(*owner, documentId))->content, "Draft, edited");

    // A declined invitation stays listed as declined until the owner removes it.
    clock.advance(1000); // invited after the collaborator, so listed after them
    runTask(ConvexSharing::inviteCollaborator(*owner, documentId, carol.email, QStringLiteral("manage")));
    ASSERT_EQ(runTask(ConvexSharing::getPendingInvitations(stranger)).size(), 1);
    runTask(ConvexSharing::declineInvitation(stranger, documentId));
    EXPECT_TRUE(runTask(ConvexSharing::getPendingInvitations(stranger)).isEmpty());
    collaborators = runTask(ConvexSharing::getCollaborators(*owner, documentId));
    ASSERT_EQ(collaborators.size(), 2);
    EXPECT_EQ(collaborators[1].email, carol.email);
    EXPECT_EQ(collaborators[1].status, CollaboratorStatus::declined);
    // Index 1 is the declined invitation, made a second after the first one; the first
    // collaborator has to remain.
    runTask(ConvexSharing::removeCollaborator(*owner, documentId, collaborators[1].id));
    EXPECT_EQ(runTask(ConvexSharing::getCollaborators(*owner, documentId)).size(), 1);

    // The collaborator leaves; shared again, the owner stops sharing with everyone.
    runTask(ConvexSharing::leaveDocument(guest, documentId));
    EXPECT_TRUE(runTask(ConvexSharing::getSharedWithMe(guest)).isEmpty());
    EXPECT_FALSE(runTask(ConvexSharing::getSharedDocument(guest, documentId)));
    // Inviting the same person again works although they left before, so leaving does not block a
    // later share.
    share(documentId, guest, bob, QStringLiteral("read"));
    EXPECT_EQ(runTask(ConvexSharing::getSharedWithMe(guest)).size(), 1);
    runTask(ConvexSharing::stopSharing(*owner, documentId));
    // The end of sharing is checked from three sides: the owner's shared list, the collaborator
    // list and the guest's access.
    EXPECT_TRUE(runTask(ConvexSharing::getSharedByMe(*owner)).isEmpty());
    EXPECT_TRUE(runTask(ConvexSharing::getCollaborators(*owner, documentId)).isEmpty());
    EXPECT_FALSE(runTask(ConvexSharing::getSharedDocument(guest, documentId)));
}

TEST_P(ConvexServiceEndToEndTest, presenceIsSeenByTheOtherUserUntilTheyLeave)
{
    ConvexService &guest = serviceFor(bob);
    const QString documentId = ownedDocument(QStringLiteral("Meeting notes"), QStringLiteral("Agenda"));
    share(documentId, guest, bob, QStringLiteral("write"));

    // The guest watches before the owner appears, so the first list is empty and the owner's
    // arrival is a change.
    AsyncStream<QList<CollaboratorPresence>> seenByGuest = ConvexSharing::subscribeToPresence(guest, documentId);
    const auto nobody = runTask(seenByGuest.next());
    ASSERT_TRUE(nobody);
    EXPECT_TRUE(nobody->isEmpty());

    // The optional numbers are the cursor position, the selection's start and its end. Here only
    // the cursor is set, to 5.
    runTask(ConvexSharing::updatePresence(*owner, documentId, 5, std::nullopt, std::nullopt, true));
    auto present = nextWhere(seenByGuest, [](const QList<CollaboratorPresence> &list) { return !list.isEmpty(); });
    ASSERT_TRUE(present);
    ASSERT_EQ(present->size(), 1);
    EXPECT_EQ(present->first().id, alice.id);
    EXPECT_EQ(present->first().displayName, "Alice");
    EXPECT_FALSE(present->first().color.isEmpty());
    EXPECT_EQ(present->first().cursorPosition, 5);
    EXPECT_FALSE(present->first().selectionStart);
    EXPECT_EQ(present->first().isTyping, true);

    runTask(ConvexSharing::heartbeat(*owner, documentId));
    // The cursor is left out this time and has to disappear: a presence update replaces the whole
    // state, unlike a settings update, where an omitted value stays. The new selection runs from 2
    // to 9.
    runTask(ConvexSharing::updatePresence(*owner, documentId, std::nullopt, 2, 9, false));
    // The heartbeat may deliver a list that still shows the old state, so the wait goes on until
    // the selection ends at 9. The emptiness test protects first().
    present = nextWhere(seenByGuest, [](const QList<CollaboratorPresence> &list) {
        return !list.isEmpty() && list.first().selectionEnd == 9;
    });
    ASSERT_TRUE(present);
    EXPECT_FALSE(present->first().cursorPosition);
    EXPECT_EQ(present->first().selectionStart, 2);
    EXPECT_EQ(present->first().isTyping, false);

    // The owner sees the guest, never herself.
    runTask(ConvexSharing::heartbeat(guest, documentId));
    // The guest has never sent a position; the heartbeat alone is enough to make them present.
    AsyncStream<QList<CollaboratorPresence>> seenByOwner = ConvexSharing::subscribeToPresence(*owner, documentId);
    const auto others = nextWhere(seenByOwner, [](const QList<CollaboratorPresence> &list) { return !list.isEmpty(); });
    ASSERT_TRUE(others);
    // Both users are present at this point, so a list of one shows that the watcher is left out.
    ASSERT_EQ(others->size(), 1);
    EXPECT_EQ(others->first().id, bob.id);

    runTask(ConvexSharing::leavePresence(*owner, documentId));
    // The guest is still present, yet the guest's own list becomes empty once the owner leaves.
    const auto left = nextWhere(seenByGuest, [](const QList<CollaboratorPresence> &list) { return list.isEmpty(); });
    EXPECT_TRUE(left);
}

TEST_P(ConvexServiceEndToEndTest, contextReadsAnswerEmptyThenWithStoredNodes)
{
    // With no nodes stored, lists answer empty and single records answer none; neither is reported
    // as an error.
    EXPECT_TRUE(runTask(ConvexContext::listChildren(*owner, QStringLiteral("/"), 10)).isEmpty());
    EXPECT_FALSE(runTask(ConvexContext::getByPath(*owner, QStringLiteral("/interests/topics.md"))));
    EXPECT_TRUE(
        runTask(ConvexContext::listByPrefix(*owner, QStringLiteral("birds"), QStringLiteral("/"), 10)).isEmpty());
    EXPECT_TRUE(runTask(ConvexContext::findRelated(*owner, QStringLiteral("/interests/topics.md"), 10)).isEmpty());
    EXPECT_FALSE(runTask(ConvexContext::getProfileContext(*owner)));

    // Nodes as the context engine stores them; a node of another user stays out of every answer.
    struct Row
    {
        QString userId, path;
        QVariant parentPath;
        QString nodeType, title;
        QVariant content, metadata;
    };
    // A null QVariant that still has the type QString; the database binds it as NULL.
    const QVariant none(QMetaType::fromType<QString>());
    // The other user's node lies under the same parent and is titled "Birds", so it would turn up
    // in the children and in the search if the user were not checked.
    const QList<Row> rows = {
        {alice.id, "/interests", none, "directory", "Interests", none, none},
        {alice.id, "/interests/topics.md", "/interests", "file", "Topics", "- Birds\n- Poetry",
         R"({"sourceType":"document","sourceId":"D1","confidence":0.9,"tags":["nature","birds"]})"},
        {alice.id, "/interests/music.md", "/interests", "file", "Music", "Folk songs about birds",
         R"({"tags":["Nature"]})"},
        {alice.id, "/projects/active.md", "/projects", "file", "Active projects", "1. Bird atlas", none},
        {alice.id, "/writingStyle/profile.md", "/writingStyle", "file", "Style", "Short sentences.", none},
        {bob.id, "/interests/birds.md", "/interests", "file", "Birds", "Gulls", none},
    };
    ServerDatabase &db = server->core().database();
    // Each row gets its own time, 1000 apart: the directory 1000, topics.md 2000, and so on. This
    // is where the createdAt of 2000 checked below comes from.
    double at = 1000;
    for (const Row &row : rows) {
        db.exec(QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, "
                               "metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {Uuid::text(Uuid::random()), row.userId, row.path, row.parentPath, row.nodeType, row.title,
                 row.content, row.metadata, at, at});
        at += 1000;
    }

    const QList<ContextNodeResponse> children =
        runTask(ConvexContext::listChildren(*owner, QStringLiteral("/interests"), 10));
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].path, "/interests/music.md");
    EXPECT_EQ(children[1].path, "/interests/topics.md");
    // Only the "/interests" directory has no parent. The nodes under "/projects" and
    // "/writingStyle" name parents that have no row themselves, and such parents are not made up,
    // so the root has one child.
    EXPECT_EQ(runTask(ConvexContext::listChildren(*owner, QStringLiteral("/"), 10)).size(), 1);

    const std::optional<ContextNodeResponse> topics =
        runTask(ConvexContext::getByPath(*owner, QStringLiteral("/interests/topics.md")));
    ASSERT_TRUE(topics);
    EXPECT_EQ(topics->userId, alice.id);
    EXPECT_EQ(topics->nodeType, "file");
    EXPECT_EQ(topics->parentPath, "/interests");
    EXPECT_EQ(topics->createdAt, 2000);
    ASSERT_TRUE(topics->metadata);
    EXPECT_EQ(topics->metadata->sourceType, "document");
    EXPECT_EQ(topics->metadata->sourceId, "D1");
    EXPECT_EQ(topics->metadata->confidence, 0.9);
    EXPECT_EQ(topics->metadata->tags, QStringList({"nature", "birds"}));
    // The three NULL columns of the directory have to arrive as empty optionals.
    const std::optional<ContextNodeResponse> directory =
        runTask(ConvexContext::getByPath(*owner, QStringLiteral("/interests")));
    ASSERT_TRUE(directory);
    EXPECT_FALSE(directory->content);
    EXPECT_FALSE(directory->metadata);
    EXPECT_FALSE(directory->parentPath);

    // The query is in capitals while the stored texts have "birds" and "Birds", so case must not
    // matter. music.md has no stored confidence and scores 1.0; topics.md is stored with 0.9 and
    // scores 0.9, which puts it second.
    const QList<ContextSearchResultResponse> hits =
        runTask(ConvexContext::listByPrefix(*owner, QStringLiteral("BIRDS"), QStringLiteral("/interests"), 10));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].path, "/interests/music.md");
    EXPECT_DOUBLE_EQ(hits[0].score, 1.0);
    EXPECT_EQ(hits[1].path, "/interests/topics.md");
    EXPECT_DOUBLE_EQ(hits[1].score, 0.9);

    // The tags "nature" and "Nature" agree only when case is ignored. The node that was asked
    // about is not part of its own answer.
    const QList<ContextNodeResponse> related =
        runTask(ConvexContext::findRelated(*owner, QStringLiteral("/interests/topics.md"), 10));
    ASSERT_EQ(related.size(), 1);
    EXPECT_EQ(related[0].path, "/interests/music.md");

    const std::optional<ProfileContextResponse> profile = runTask(ConvexContext::getProfileContext(*owner));
    ASSERT_TRUE(profile);
    // The list marks are removed: "- Birds\n- Poetry" gives two topics, and "1. Bird atlas" gives
    // one project without its number.
    EXPECT_EQ(profile->writingTopics, QStringList({"Birds", "Poetry"}));
    EXPECT_EQ(profile->activeProjects, QStringList({"Bird atlas"}));
    EXPECT_EQ(profile->profileNode, "Short sentences.");
    EXPECT_FALSE(profile->summary);
    EXPECT_FALSE(profile->browsingInterests);
}

TEST_P(ConvexServiceEndToEndTest, imagesAreUploadedRegisteredAndDownloadedOnce)
{
    const QString documentId = ownedDocument(QStringLiteral("Album"), QStringLiteral("Pictures"));
    const QString uploadUrl = runTask(ConvexModels::generateUploadUrl(*owner));
    // The address is HTTP for both transports, so the listening server is needed even when the
    // calls themselves stay in the process.
    EXPECT_TRUE(uploadUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << uploadUrl.toStdString();

    // Declared before the replies it creates, so that they are destroyed first.
    QNetworkAccessManager network;
    const QByteArray png = tinyPng();
    QNetworkRequest post{QUrl(uploadUrl)};
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/png"));
    const auto uploaded = finished(network.post(post, png));
    ASSERT_EQ(statusOf(*uploaded), 200);
    // If the key is missing or the body is not JSON, this gives an empty text, which the next
    // check catches.
    const QString storageId = QJsonDocument::fromJson(uploaded->readAll()).object().value("storageId").toString();
    ASSERT_FALSE(storageId.isEmpty());

    const QString imageId = Uuid::text(Uuid::random());
    const QJsonObject registration{{"storageId", storageId},   {"documentId", documentId},
                                   {"imageId", imageId},       {"originalWidth", 2.0},
                                   {"originalHeight", 1.0},    {"mimeType", "image/png"}};
    // Sent by name on the service's own client and not through a typed call. It relies on
    // serviceFor() having logged that client in.
    runTask(owner->activeClient()->mutation(QStringLiteral("images:registerUpload"), registration));

    // An unknown image id answers with none and is not an error.
    EXPECT_FALSE(runTask(ConvexModels::getImageUrl(*owner, Uuid::text(Uuid::random()))));
    const std::optional<ImageUrlResponse> image = runTask(ConvexModels::getImageUrl(*owner, imageId));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalWidth, 2.0);
    EXPECT_EQ(image->originalHeight, 1.0);
    EXPECT_EQ(image->mimeType, "image/png");

    const auto downloaded = finished(network.get(QNetworkRequest(QUrl(image->url))));
    EXPECT_EQ(statusOf(*downloaded), 200);
    EXPECT_EQ(downloaded->readAll(), png);
    // Uses the very same URL again: it served the image once and must not do so a second time.
    const auto again = finished(network.get(QNetworkRequest(QUrl(image->url))));
    EXPECT_NE(statusOf(*again), 200);
}

TEST_P(ConvexServiceEndToEndTest, systemPromptsAreServedByName)
{
    // Every name the application's agents ask for.
    for (const char *name : {"folivo_agent", "autonomous_agent", "context_explorer", "writing_agent",
                             "quick_summarizer"}) {
        // Adds the prompt's name to a failure message, since all rounds of the loop share the same
        // lines.
        SCOPED_TRACE(name);
        const std::optional<SystemPromptResponse> prompt =
            runTask(ConvexModels::getActivePrompt(*owner, QString::fromLatin1(name)));
        // Ends the whole test at the first missing prompt, because the checks after it read the
        // record.
        ASSERT_TRUE(prompt);
        EXPECT_FALSE(prompt->_id.isEmpty());
        EXPECT_EQ(prompt->name, QString::fromLatin1(name));
        EXPECT_FALSE(prompt->prompt.isEmpty());
        EXPECT_GE(prompt->version, 1);
        EXPECT_TRUE(prompt->isActive);
        EXPECT_GT(prompt->createdAt, 0);
    }

    EXPECT_FALSE(runTask(ConvexModels::getActivePrompt(*owner, QStringLiteral("no_such_prompt"))));
}

// GoogleTest expands the parameters only when the tests are started, so the TEST_P that follows
// also runs over both transports.
INSTANTIATE_TEST_SUITE_P(Transports, ConvexServiceEndToEndTest,
                         ::testing::Values(Transport::inProcess, Transport::webSocket), transportName);

TEST_P(ConvexServiceEndToEndTest, aCallAskedForBeforeTheLoginIsAnsweredAfterIt)
{
    // A fresh client: the subscription is queued while the connection opens, the login after it; the
    // backend takes nothing but a login first, so the login must go out first.
    std::unique_ptr<BackendClient> client = connector->createClient(
        deploymentUrl(),
        CredentialSource{[backend = server.get()] { return bearerToken(backend, alice.id, alice.email); },
                         [backend = server.get()] { return bearerToken(backend, alice.id, alice.email); },
                         [] { return noLogout(); }});
    // Subscribes on purpose before the login; no value is awaited until the login is through,
    // since waiting here could not end.
    AsyncStream<QJsonValue> documents = client->subscribe(QStringLiteral("documents:getDocuments"), std::nullopt);
    runTask(client->login());

    const std::optional<QJsonValue> first = runTask(documents.next());
    ASSERT_TRUE(first);
    // An array, even an empty one, is the query's real answer, so the early subscription was
    // neither refused nor lost.
    EXPECT_TRUE(first->isArray());
}
