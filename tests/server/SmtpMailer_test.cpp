// Mail through an SMTP relay: libcurl against a small relay on 127.0.0.1 that
// the test runs itself.

#include "FakePages.h"
#include "server/AccountService.h"
#include "server/BackendCore.h"
#include "server/BackendServer.h"
#include "server/LinkFetcher.h"
#include "server/SmtpMailer.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
/// An SMTP relay that speaks just enough of the protocol: the greeting,
/// EHLO/HELO, MAIL, RCPT, DATA up to the lone ".", QUIT. It keeps every message
/// it accepts, with dot-stuffed lines read back.
class FakeSmtpRelay
{
public:
    struct Message
    {
        QString from;
        QStringList to;
        QString data;
    };

    FakeSmtpRelay()
    {
        // Port 0 makes the system choose a free port, which url() reads back, so relays of
        // parallel test runs don't collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("smtp://127.0.0.1:%1").arg(m_server.serverPort())); }

    /// RCPT of this address is refused.
    QString refusedRecipient;
    QList<Message> messages;

private:
    // What one connection has said so far. A message is gathered here and moves to messages only
    // once its text is complete.
    struct Session
    {
        Message message;
        bool inData = false;
    };

    void serve(QTcpSocket *socket)
    {
        // The readyRead handler holds the session, so it lives as long as the socket's connection
        // to that handler and needs no other owner.
        auto session = std::make_shared<Session>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, session] {
            // A readyRead may bring half a line or several. Only whole lines are taken and the
            // rest stays buffered for the next signal. chopped(2) removes the CRLF: "QUIT\r\n"
            // becomes "QUIT".
            while (socket->canReadLine())
                answer(*socket, *session, QString::fromUtf8(socket->readLine()).chopped(2));
        });
        // In SMTP the server speaks first: the client sends nothing until it has this greeting.
        socket->write("220 relay.test ESMTP\r\n");
    }

    void answer(QTcpSocket &socket, Session &session, const QString &line)
    {
        // Checked before the verbs, because inside DATA a line such as "QUIT" is message text and
        // not a command.
        if (session.inData) {
            if (line == QLatin1String(".")) {
                session.inData = false;
                // Stored before the 250 is written, so a client that has its acceptance can count
                // on the message being in the list.
                messages.append(session.message);
                session.message = {};
                socket.write("250 queued\r\n");
            } else {
                // A client doubles the dot that begins a line, so that only the end mark is a lone
                // ".". Dropping one dot undoes this: "...two dots" on the wire is stored as "..two
                // dots", and ".." as ".".
                session.message.data +=
                    (line.startsWith(QLatin1Char('.')) ? line.mid(1) : line) + QStringLiteral("\r\n");
            }
            return;
        }
        const QString verb = line.section(QLatin1Char(' '), 0, 0).toUpper();
        if (verb == QLatin1String("MAIL")) {
            session.message.from = line.section(QLatin1Char(':'), 1);
        } else if (verb == QLatin1String("RCPT")) {
            const QString to = line.section(QLatin1Char(':'), 1);
            // Every string contains the empty string, so without the isEmpty() check the default
            // value would refuse all recipients.
            if (to.contains(refusedRecipient) && !refusedRecipient.isEmpty()) {
                socket.write("550 no such user\r\n");
                return;
            }
            session.message.to.append(to);
        } else if (verb == QLatin1String("DATA")) {
            session.inData = true;
            socket.write("354 end with .\r\n");
            // DATA has its own answer. Going on to the 250 below would give the client two replies
            // to one command.
            return;
        } else if (verb == QLatin1String("QUIT")) {
            socket.write("221 bye\r\n");
            socket.disconnectFromHost();
            return;
        }
        // Reached by EHLO, HELO, MAIL, an accepted RCPT and any verb not handled above. As a
        // one-line answer to EHLO it offers no extensions.
        socket.write("250 ok\r\n");
    }

    // Declared last and so destroyed first: the sockets it owns, whose handlers use messages and
    // refusedRecipient, go before those members do.
    QTcpServer m_server;
};

/// Every thread of the shared pool (frames, other work) held while it lives.
class HeldSharedPool
{
public:
    // Starts as many tasks as the pool may have threads, and each blocks on the empty semaphore.
    // Work queued in the pool afterwards gets no thread until the destructor runs.
    HeldSharedPool()
    {
        for (int i = 0; i < m_pool.maxThreadCount(); ++i)
            m_pool.start([this] { m_held.acquire(); });
    }
    // Gives one permit for each task, then waits for them to end, since they still use m_held,
    // which is destroyed right after this body.
    ~HeldSharedPool()
    {
        m_held.release(m_pool.maxThreadCount());
        m_pool.waitForDone();
    }

private:
    QThreadPool &m_pool = *QThreadPool::globalInstance();
    QSemaphore m_held;
};

QJsonObject signUpRequest()
{
    return {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
            {QStringLiteral("password"), QStringLiteral("correct horse")}};
}

// The word boundaries demand exactly six digits in a row. A port has at most five, so a relay
// address in a log line doesn't match.
const QRegularExpression sixDigits(QStringLiteral("\\b[0-9]{6}\\b"));
} // namespace

// relay and log are declared before m_backend, so the backend is destroyed while both still exist.
// Tests that build their own mailer leave m_mailer null and must wait for that mailer themselves.
class SmtpMailerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    // The relay answers on this thread: a mailer that ends while it sends would wait for the relay's time limit.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return mailerIdle(); }));
    }

    AccountService &accounts() { return m_backend.accounts(); }
    BackendCore &core() { return m_backend.core(); }
    void useRelay()
    {
        auto mailer = std::make_unique<SmtpMailer>(relay.url(), QStringLiteral("no-reply@folivo.test"), QString());
        // Taken before the move, which leaves the unique_ptr null. mailerIdle() needs it to ask
        // about a mailer that the account service now holds.
        m_mailer = mailer.get();
        accounts().setMailer(std::move(mailer));
    }
    bool mailerIdle() const { return !m_mailer || m_mailer->idle(); }

    FakeSmtpRelay relay;
    LogCapture log;

private:
    QTemporaryDir m_root;
    BackendServer m_backend{m_root.path()};
    SmtpMailer *m_mailer = nullptr;
};

TEST_F(SmtpMailerTest, TheCodeReachesTheRelayAndNoLogLineHoldsIt)
{
    useRelay();
    const AccountReply started = runTask(accounts().signUp(signUpRequest(), QStringLiteral("192.0.2.1")));
    ASSERT_EQ(started.status, 200);
    ASSERT_TRUE(waitUntil([this] { return !relay.messages.isEmpty(); }));

    const FakeSmtpRelay::Message message = relay.messages.first();
    EXPECT_EQ(message.from, QStringLiteral("<no-reply@folivo.test>"));
    EXPECT_EQ(message.to, QStringList{QStringLiteral("<ada@example.com>")});
    // The CRLF on both sides makes each check match a whole header line, not a part of a longer
    // one.
    EXPECT_TRUE(message.data.contains(QStringLiteral("\r\nTo: ada@example.com\r\n")));
    EXPECT_TRUE(message.data.contains(QStringLiteral("\r\nMIME-Version: 1.0\r\n")));
    EXPECT_TRUE(message.data.contains(QStringLiteral("\r\nContent-Type: text/plain; charset=utf-8\r\n")));
    EXPECT_TRUE(message.data.contains(QStringLiteral("\r\nContent-Transfer-Encoding: 8bit\r\n")));
    // captured(1) is empty when the text doesn't match, so the size check stops the test before an
    // empty code is tried.
    const QString code = QRegularExpression(QStringLiteral("code is ([0-9]{6})")).match(message.data).captured(1);
    ASSERT_EQ(code.size(), 6);

    // Joins the signUpId from the reply with the code from the mail: a 200 shows that the mailed
    // code is the one the service expects.
    const AccountReply verified = accounts().verifySignUp(
        {{QStringLiteral("signUpId"), started.body.value(QStringLiteral("signUpId"))}, {QStringLiteral("code"), code}},
        QStringLiteral("192.0.2.1"));
    EXPECT_EQ(verified.status, 200);
    // Lines may still be logged while the mailer finishes, so the log is read only once it is
    // idle.
    ASSERT_TRUE(waitUntil([this] { return mailerIdle(); }));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
}

// The sign-up still answers 200, because the refusal reaches the log and not the caller.
TEST_F(SmtpMailerTest, ARefusedMessageIsLoggedWithoutWhatItHeld)
{
    relay.refusedRecipient = QStringLiteral("ada@example.com");
    useRelay();
    ASSERT_EQ(runTask(accounts().signUp(signUpRequest(), QStringLiteral("192.0.2.1"))).status, 200);
    ASSERT_TRUE(waitUntil([this] { return log.lines().filter(QStringLiteral("failed")).size() == 1; }));

    const QString line = log.lines().filter(QStringLiteral("failed")).first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("[Accounts] Mail to the relay ")));
    EXPECT_TRUE(line.contains(relay.url().toString()));
    EXPECT_FALSE(line.contains(sixDigits)) << line.toStdString();
    EXPECT_TRUE(relay.messages.isEmpty());
}

// This mailer belongs to the test body, which TearDown knows nothing of, hence the wait for idle()
// at the end.
TEST_F(SmtpMailerTest, BodyLinesThatBeginWithADotArriveWhole)
{
    SmtpMailer mailer(relay.url(), QStringLiteral("no-reply@folivo.test"), {});
    // Covers a plain line, a lone dot that could end the message early, a line that already begins
    // with two dots, and a last line without a line end.
    const QString body = QStringLiteral("first\r\n.\r\n..two dots\r\nlast");
    mailer.send({QStringLiteral("ada@example.com"), QStringLiteral("Dots"), body});
    ASSERT_TRUE(waitUntil([this] { return !relay.messages.isEmpty(); }));
    // The empty line ends the headers. The final CRLF closes "last", because the end mark must
    // stand on a line of its own.
    EXPECT_TRUE(relay.messages.first().data.endsWith(QStringLiteral("\r\n\r\n") + body + QStringLiteral("\r\n")))
        << relay.messages.first().data.toStdString();
    EXPECT_TRUE(waitUntil([&mailer] { return mailer.idle(); }));
}

TEST_F(SmtpMailerTest, AnAddressThatIsNotPlainNeverReachesTheRelay)
{
    SmtpMailer mailer(relay.url(), QStringLiteral("no-reply@folivo.test"), {});
    // Put between angle brackets, this would close the first address early and name a second one.
    mailer.send({QStringLiteral("a@x>,<b@y"), QStringLiteral("Listed"), QStringLiteral("body")});
    // The line break would start a header line of its own, adding a Bcc recipient.
    mailer.send({QStringLiteral("ada@example.com\r\nBcc: eve@example.com"), QStringLiteral("Injected"),
                 QStringLiteral("body")});
    ASSERT_TRUE(waitUntil([this] { return log.lines().filter(QStringLiteral("failed")).size() == 2; }));
    // Sent only after both refusals are logged. Once this message has arrived, a list of exactly
    // one shows that the other two left nothing at the relay.
    mailer.send({QStringLiteral("ada@example.com"), QStringLiteral("Plain"), QStringLiteral("body")});
    ASSERT_TRUE(waitUntil([this] { return !relay.messages.isEmpty(); }));
    ASSERT_EQ(relay.messages.size(), 1);
    EXPECT_EQ(relay.messages.first().to, QStringList{QStringLiteral("<ada@example.com>")});
    for (const QString &line : log.lines().filter(QStringLiteral("failed")))
        EXPECT_TRUE(line.contains(QStringLiteral("not a plain e-mail address"))) << line.toStdString();
    EXPECT_TRUE(waitUntil([&mailer] { return mailer.idle(); }));
}

TEST_F(SmtpMailerTest, ACodeGoesOutWhileTheSharedThreadPoolIsBusy)
{
    // Held for the rest of the body: mail that needed a thread of the shared pool would not arrive
    // before waitUntil gives up.
    HeldSharedPool held;
    useRelay();
    ASSERT_EQ(runTask(accounts().signUp(signUpRequest(), QStringLiteral("192.0.2.1"))).status, 200);
    EXPECT_TRUE(waitUntil([this] { return !relay.messages.isEmpty(); }));
}

TEST_F(SmtpMailerTest, ACodeGoesOutWhileOneUsersSlowPagesAreFetched)
{
    FakePages pages;
    pages.page(QStringLiteral("/slow"), "200 OK\r\nContent-Type: text/html", "<p>first part", false);
    LinkFetcher::configure(core(), LinkFetchSettings{.allowPrivateAddresses = true});
    std::vector<QCoro::Task<QJsonValue>> fetches;
    for (int i = 0; i < 16; ++i)
        fetches.push_back(core().call(Identity{QStringLiteral("user_a"), {}}, FunctionKind::action,
                                      QStringLiteral("links:fetchContent"),
                                      {{QStringLiteral("url"), pages.url(QStringLiteral("/slow"))}}));
    // Sixteen calls are made but only the limit's number of requests arrives, so this user's share
    // of the fetching is used up before the sign-up begins.
    ASSERT_TRUE(waitUntil([&] { return pages.requests() == FetchPool::Limits{}.inFlightPerUser; }));

    useRelay();
    ASSERT_EQ(runTask(accounts().signUp(signUpRequest(), QStringLiteral("192.0.2.1"))).status, 200);
    EXPECT_TRUE(waitUntil([this] { return !relay.messages.isEmpty(); }));
    // Still the same count: no fetch ended and let another start, so the mail went out while they
    // were all held.
    EXPECT_EQ(pages.requests(), FetchPool::Limits{}.inFlightPerUser);

    // Lets the held fetches end, then runs every task to its end while pages and the backend still
    // exist.
    pages.html(QStringLiteral("/slow"), "<p>whole page</p>");
    pages.release();
    for (QCoro::Task<QJsonValue> &fetch : fetches)
        runTask(std::move(fetch));
}
