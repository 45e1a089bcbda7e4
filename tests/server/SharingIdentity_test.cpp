/*
 * Runs a real BackendServer on the local machine and talks to it over WebSockets, to check that
 * invitations go by the address in a user's session token and not by the one the user declares.
 * Each Client sends one JSON request and waits for its answer before the next, so answers are
 * matched by order. The fixture starts the server on a temporary directory, signs users in with a
 * verified and a declared address, and creates documents through the same messages.
 */
#include "server/BackendServer.h"

#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// One user's WebSocket to the server, signed in with a token of the server's.
class Client
{
public:
    // The constructor returns once the server has confirmed the token, so callers can send
    // requests at once. The handler is connected before the socket opens, and nothing is sent
    // until the socket is connected.
    Client(quint16 port, const QString &token)
    {
        // Answers are read from binary frames, whereas requests go out as text frames; a text
        // frame from the server would not be seen here.
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &frame) { m_answers.append(QJsonDocument::fromJson(frame).object()); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        EXPECT_TRUE(waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
        send({{"type", "authenticate"}, {"token", token}});
        EXPECT_EQ(next().value("type").toString(), "authenticated");
    }

    /// The answer to a mutation: its "result" or "error" message.
    QJsonObject mutate(const QString &path, const QJsonObject &args)
    {
        // Mutations and queries share this counter, so an id is never used twice on one
        // connection.
        const qint64 id = ++m_lastRequestId;
        send({{"type", "mutation"}, {"requestId", id}, {"path", path}, {"args", args}});
        return next();
    }

    /// The current value of a query, or its error message as a string.
    QJsonValue read(const QString &path, const QJsonObject &args = {})
    {
        const qint64 id = ++m_lastRequestId;
        send({{"type", "subscribe"}, {"requestId", id}, {"path", path}, {"args", args}});
        // The first message after subscribing is taken as the current value.
        const QJsonObject answer = next();
        // Ends the subscription so that later changes do not queue up further values, which next()
        // would hand to an unrelated request.
        send({{"type", "unsubscribe"}, {"requestId", id}});
        // Tests for the key and not for its content: a query that answers null gives null, whereas
        // a refused one gives a string. An isNull() check therefore fails on an error.
        return answer.contains("value") ? answer.value("value") : answer.value("message");
    }

private:
    void send(const QJsonObject &message)
    {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    QJsonObject next()
    {
        // When nothing arrives, the failure is recorded and an empty object returned, so the
        // caller's own checks fail too instead of reading from an empty list.
        EXPECT_TRUE(waitUntil([this] { return !m_answers.isEmpty(); }));
        return m_answers.isEmpty() ? QJsonObject() : m_answers.takeFirst();
    }

    QWebSocket m_socket;
    QList<QJsonObject> m_answers;
    qint64 m_lastRequestId = 0;
};

class SharingIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        server = std::make_unique<BackendServer>(m_dir.path());
        // Port 0 lets the system choose a free one; listen() answers the port that clients must
        // connect to.
        port = server->listen(QHostAddress::LocalHost, 0);
    }

    /// A client of the user whose token vouches for verifiedEmail, registered with what it declares.
    std::unique_ptr<Client> signedIn(const QString &user, const QString &verifiedEmail, const QString &declaredEmail,
                                     const QString &fullName)
    {
        // The verified address goes into the token on the server's side, while the declared one
        // below travels in the client's own message.
        auto client = std::make_unique<Client>(port, server->issueSessionToken(user, verifiedEmail));
        const QJsonObject answer = client->mutate(
            "users:ensureUser", {{"clerkId", user}, {"email", declaredEmail}, {"fullName", fullName}});
        // Registering must succeed even if the two addresses differ; the declared one is not
        // refused, it just must not count.
        EXPECT_EQ(answer.value("type").toString(), "result");
        return client;
    }

    static QString newDocument(Client &owner)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Stored as version 1, which is the base version a later edit of this document has to
        // name.
        owner.mutate("documents:upsertDocument", {{"id", id},
                                                  {"title", "Plan"},
                                                  {"content", "Plan\nBody"},
                                                  {"folderPath", ""},
                                                  {"version", 1},
                                                  {"suggestionsDisabled", false}});
        return id;
    }

    static QJsonObject onDocument(const QString &documentId) { return {{"documentId", documentId}}; }

    static QStringList pendingDocuments(Client &client)
    {
        QStringList ids;
        for (const QJsonValue &invitation : client.read("sharing:getPendingInvitations").toArray())
            ids.append(invitation["documentId"].toString());
        return ids;
    }

    // Declared before the server and so destroyed after it, which keeps the directory in place
    // while the server shuts down.
    QTemporaryDir m_dir;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
};

// Olivia owns one document for Ada and one for Bram, and Bram claims Ada's address. Having his own
// invitation shows that he is refused Ada's because of the address and not because he cannot be
// invited.
TEST_F(SharingIdentityTest, InvitationsFollowTheTokensAddressNotTheDeclaredOne)
{
    // Her declared address differs as well, so the owner shown to collaborators can be checked for
    // the verified one.
    const auto olivia = signedIn("user_olivia", "olivia@example.com", "boss@example.com", "Olivia");
    // bram declares ada's address and ada's name: the name is his to choose, the address is not.
    const auto bram = signedIn("user_bram", "bram@example.com", "ada@example.com", "Ada Lovelace");
    const auto ada = signedIn("user_ada", "ada@example.com", "ada@example.com", "Ada");
    const QString forAda = newDocument(*olivia);
    const QString forBram = newDocument(*olivia);
    // The capitals differ from the address in Ada's token, so matching must ignore case here too.
    olivia->mutate("sharing:inviteCollaborator", {{"documentId", forAda}, {"email", "Ada@Example.com"},
                                                  {"permission", "write"}});
    olivia->mutate("sharing:inviteCollaborator", {{"documentId", forBram}, {"email", "bram@example.com"},
                                                  {"permission", "read"}});

    // Exact equality covers both directions: Bram sees his own invitation and not the one for the
    // address he declared.
    EXPECT_EQ(pendingDocuments(*bram), QStringList{forBram});
    const QJsonObject refused = bram->mutate("sharing:acceptInvitation", onDocument(forAda));
    EXPECT_EQ(refused.value("type").toString(), "error");
    EXPECT_EQ(refused.value("message").toString(), "There is no pending invitation for this document.");
    EXPECT_TRUE(bram->read("documents:getDocumentContent", onDocument(forAda)).isNull());
    EXPECT_EQ(bram->mutate("sharing:declineInvitation", onDocument(forAda)).value("type").toString(), "error");
    // Base version 1 is the current one, so the edit is not refused for being outdated.
    EXPECT_EQ(bram->mutate("documents:updateSharedContent", {{"documentId", forAda}, {"content", "Mine"}, {"baseVersion", 1}})
                  .value("type")
                  .toString(),
              "error");

    // Ada's invitation is still there, so Bram's attempts to accept and decline it changed
    // nothing.
    EXPECT_EQ(pendingDocuments(*ada), QStringList{forAda});
    EXPECT_EQ(ada->mutate("sharing:acceptInvitation", onDocument(forAda)).value("type").toString(), "result");
    EXPECT_EQ(bram->mutate("sharing:acceptInvitation", onDocument(forBram)).value("type").toString(), "result");
    EXPECT_EQ(ada->read("documents:getDocumentContent", onDocument(forAda))["content"].toString(), "Plan\nBody");

    // Every list shows each user's verified address next to the name the user chose.
    const QJsonObject owner{{"userId", "user_olivia"},
                            {"email", "olivia@example.com"},
                            {"displayName", "Olivia"},
                            {"isOwner", true}};
    const QJsonValue adasView = ada->read("sharing:getCollaborators", onDocument(forAda));
    EXPECT_EQ(adasView["owner"].toObject(), owner);
    const QJsonValue byAda = olivia->read("sharing:getCollaborators", onDocument(forAda))["collaborators"][0];
    EXPECT_EQ(byAda["email"].toString(), "ada@example.com");
    EXPECT_EQ(byAda["displayName"].toString(), "Ada");
    // Bram appears with his verified address beside the name he picked, so Olivia can tell him
    // from Ada despite the borrowed name.
    const QJsonValue byBram = olivia->read("sharing:getCollaborators", onDocument(forBram))["collaborators"][0];
    EXPECT_EQ(byBram["email"].toString(), "bram@example.com");
    EXPECT_EQ(byBram["displayName"].toString(), "Ada Lovelace");
    EXPECT_EQ(bram->read("sharing:getSharedWithMe")[0]["ownerName"].toString(), "Olivia");
}

} // namespace
