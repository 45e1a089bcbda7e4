// Two users write one shared document at once, each in an application of their own: a process each, with its own
// store and folders, signed in as the application signs a user in (so that each user's documents list is followed
// and merged), its window's navigator and editor screen, and its own relay to one standalone backend that can
// delay, hold or cut that user's link. The test drives both applications through the controls a user touches
// (opening a document in the navigator, typing in the editor) and ends each case when the backend and both screens
// agree: every word either user typed stands there exactly once, in the shared document, and no conflict copy was
// made where the texts could be merged. Another user may sign in on the owner's installation after her (in the same
// program, or started in her home folder after she quit): nothing of hers reaches his list or account.
//
// The test process runs the backend and the relays and starts this same test twice more, once as each user's
// application, which then answers the test's requests over a local socket, one JSON line each way.

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/CollaborationValues.h"
#include "app/backend/support/TestGateway.h"
#include "app/collaboration/CollaborationService.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/state/SyncManager.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"
#include "app/window/support/FixedToken.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/backend/ProtocolBackendClient.h"
#include "platform/backend/WebSocketChannel.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "tests/app/state/support/ConnectionProxy.h"
#include "tests/app/state/support/StandaloneBackend.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {
/// Set for a user's application: the test's control port, the relay's address, the user's id and token, one a line.
const char *const userVariable = "FOLIVO_SHARED_TEXTS_USER";
/// The longest wait of a step that always ends (a start, a sign-in, an upload).
constexpr auto limit = 15s;
/// How long the backend and both screens have to agree at the end of a case.
constexpr auto settleLimit = 6s;

const QString ownerId = QStringLiteral("user_ada");
const QString guestId = QStringLiteral("user_grace");
/// Another user of the owner's installation, who signs in there after her.
const QString nextId = QStringLiteral("user_hedy");
const QString title = QStringLiteral("Plan");
const QString text = QStringLiteral("# Plan\n\nFirst paragraph.\n\nSecond paragraph.");
const QString ownersParagraph = QStringLiteral("First paragraph.");
const QString guestsParagraph = QStringLiteral("Second paragraph.");
/// What marks a conflict copy's title.
const QString conflictMark = QStringLiteral(" (conflict ");

QString emailOf(const QString &userId)
{
    return userId + QStringLiteral("@example.com");
}

qsizetype occurrences(const QString &body, const QString &word)
{
    return body.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word))));
}

/// Whether each word stands in the body exactly once, as a word of its own, and none of the gone words does.
testing::AssertionResult eachWordOnce(const QString &body, const QStringList &words, const QStringList &gone = {})
{
    QStringList wrong;
    for (const QString &word : words) {
        if (const qsizetype count = occurrences(body, word); count != 1)
            wrong.append(QStringLiteral("\"%1\" %2 times").arg(word).arg(count));
    }
    for (const QString &word : gone) {
        if (const qsizetype count = occurrences(body, word); count != 0)
            wrong.append(QStringLiteral("\"%1\" (gone) %2 times").arg(word).arg(count));
    }
    if (wrong.isEmpty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong.join(QStringLiteral(", ")).toStdString() << " in\n"
                                       << body.toStdString();
}

// A user's application, in its own process.

/// Clients over WebSockets that reconnect within a few tens of milliseconds, so that a link cut and restored is
/// back at once.
class QuickReconnects : public BackendConnector
{
public:
    std::unique_ptr<BackendClient> createClient(const QString &deploymentUrl, CredentialSource credentials) override
    {
        return std::make_unique<ProtocolBackendClient>(
            [deploymentUrl](QObject *parent) { return new WebSocketChannel(deploymentUrl, parent); },
            std::move(credentials), ConnectionTiming{2s, 20ms, 200ms});
    }
};

/// The system's clock, moved on by the test.
class MovedClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addMSecs(m_shift.load()); }
    void moveOn(qint64 milliseconds) { m_shift += milliseconds; }

private:
    std::atomic<qint64> m_shift{0};
};

/// A user's application: a store and folders of its own, the gateway to the backend through the user's relay, the
/// application state signed in as the application signs a user in, and the main view (the navigator beside the
/// editor screen). It answers the test's requests.
class UserApplication
{
public:
    UserApplication(const QString &dataDir, const QString &url, const QString &userId, const QString &token)
        : m_convex(makeTestGateway(url, m_connector, 3s))
        , m_container(QDir(dataDir).filePath(QStringLiteral("user.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(QDir(dataDir).filePath(QStringLiteral("defaults.ini")))
        , m_clockInstalled(m_clock)
    {
        const SignInUser user{userId, emailOf(userId), std::nullopt};
        SignInClient &client = SignInClient::shared();
        client.setTokenSource([token](const QString &) { return optionalTokenTask(token); });
        client.setLoaded(true);
        client.completeSignIn(user, SignInSession{QStringLiteral("session-") + userId});
        AppStateOptions options{&m_defaults, 10ms, 5s};
        options.subscriptionFirstRetryDelay = 50ms;
        options.subscriptionLongestRetryDelay = 400ms;
        m_state = std::make_unique<AppState>(*m_container.mainContext(), *m_convex, options);
        m_state->sync().setRetryDelays(50ms, 400ms);
        QObject::connect(m_state.get(), &AppState::userNotice, &m_observer,
                         [this](const QString &notice) { m_notices.append(notice); });
        NotificationCenter::defaultCenter().observe(
            AppState::conflictCopyNotification, &m_observer, [this](const Notification &notification) {
                m_notices.append(notification.userInfo.value(QStringLiteral("message")).toString());
            });
        m_view = std::make_unique<MainView>(*m_state, m_defaults);
        m_view->resize(1100, 700);
        m_view->show();
        runTask(m_state->handleSignIn(user), limit);
    }

    ~UserApplication()
    {
        m_view.reset();
        waitUntil([] { return false; }, 50ms);
        m_state.reset();
        SignInClient::shared().signOut();
        SignInClient::shared().setTokenSource({});
    }

    /// The answer to one request: {"value": ...}, or {"error": "..."} when it could not be done.
    QJsonObject answer(const QJsonObject &request)
    {
        const QString command = request.value(QStringLiteral("do")).toString();
        const auto argument = [&](const char *name) { return request.value(QLatin1String(name)).toString(); };
        try {
            if (command == QLatin1String("create"))
                return create(argument("title"), argument("text"));
            if (command == QLatin1String("share"))
                return share(argument("id"), argument("email"));
            if (command == QLatin1String("accept"))
                return accept(argument("id"));
            if (command == QLatin1String("open"))
                return open(argument("id"));
            if (command == QLatin1String("type"))
                return type(argument("after"), argument("words"));
            if (command == QLatin1String("replace"))
                return replace(argument("word"), argument("with"));
            if (command == QLatin1String("screen"))
                return screen();
            if (command == QLatin1String("library"))
                return library();
            if (command == QLatin1String("moveClockOn"))
                return moveClockOn(request.value(QStringLiteral("milliseconds")).toInteger());
            if (command == QLatin1String("answerLimit"))
                return setSendAnswerLimit(request.value(QStringLiteral("milliseconds")).toInteger());
            if (command == QLatin1String("blockBody"))
                return blockBody(argument("id"));
            if (command == QLatin1String("unblockBody"))
                return unblockBody(argument("id"));
            if (command == QLatin1String("signOut"))
                return signOut();
            if (command == QLatin1String("signIn"))
                return signIn(argument("user"), argument("token"));
            if (command == QLatin1String("quit"))
                return quit();
            if (command == QLatin1String("paste"))
                return paste(argument("after"), argument("line"), request.value(QStringLiteral("times")).toInt());
            if (command == QLatin1String("undo"))
                return undo();
            if (command == QLatin1String("shows"))
                return value(editor().text().contains(
                    argument("line").repeated(request.value(QStringLiteral("times")).toInt())));
            if (command == QLatin1String("notices"))
                return value(QJsonArray::fromStringList(m_notices));
        } catch (const std::exception &failure) {
            return error(QString::fromUtf8(failure.what()));
        }
        return error(QStringLiteral("no such request: ") + command);
    }

private:
    static QJsonObject value(const QJsonValue &value) { return {{QStringLiteral("value"), value}}; }
    static QJsonObject error(const QString &message) { return {{QStringLiteral("error"), message}}; }

    DocumentEditorView &editor() const { return *m_view->editor(); }
    CollaborationService &collaboration() const { return *m_state->collaboration(); }

    Document *listed(const QString &id) const
    {
        for (Document *document : m_state->documents()) {
            if (Uuid::text(document->id()) == id)
                return document;
        }
        return nullptr;
    }

    /// A new document of the user's, uploaded.
    QJsonObject create(const QString &documentTitle, const QString &body)
    {
        Document *document = m_state->createDocument(documentTitle, body);
        if (!document || !waitUntil([&] { return document->cloudVersion() >= 1; }, limit))
            return error(QStringLiteral("the new document was not uploaded"));
        return value(Uuid::text(document->id()));
    }

    QJsonObject share(const QString &id, const QString &email)
    {
        runTask(collaboration().inviteCollaborator(id, email, DocumentPermission::write), limit);
        if (!collaboration().isOwner(id))
            return error(QStringLiteral("the document is not among those the user shares"));
        return value(true);
    }

    QJsonObject accept(const QString &id)
    {
        runTask(collaboration().acceptInvitation(id), limit);
        return value(collaboration().isShared(id));
    }

    /// Opens the document as the user does in the navigator: a document shared with the user by its entry under
    /// "Shared with me", any other by its row.
    QJsonObject open(const QString &id)
    {
        DocumentNavigator &navigator = *m_view->navigator();
        const QList<SharedDocumentInfo> shared = collaboration().sharedWithMe();
        const auto entry = std::find_if(shared.cbegin(), shared.cend(),
                                        [&](const SharedDocumentInfo &info) { return info.documentId == id; });
        if (entry != shared.cend())
            navigator.openSharedEntry(*entry);
        else if (Document *document = listed(id))
            navigator.setSelectedDocument(document);
        else
            return error(QStringLiteral("the navigator lists no document ") + id);
        const bool shown =
            waitUntil([&] { return editor().document() && Uuid::text(editor().document()->id()) == id; }, limit);
        return shown ? screen() : error(QStringLiteral("the document was not shown"));
    }

    /// Types the words at the end of the anchor, key by key.
    QJsonObject type(const QString &anchor, const QString &words)
    {
        const qsizetype at = editor().text().indexOf(anchor);
        if (at < 0)
            return error(QStringLiteral("\"%1\" is not in the shown text:\n%2").arg(anchor, editor().text()));
        editor().editor()->setSelectedRange(TextRange{at + anchor.size(), 0});
        QCoreApplication::processEvents();
        QTest::keyClicks(editor().editor()->textView(), words);
        return screen();
    }

    /// Selects the word and types the replacement over it.
    QJsonObject replace(const QString &word, const QString &replacement)
    {
        const qsizetype at = editor().text().indexOf(word);
        if (at < 0)
            return error(QStringLiteral("\"%1\" is not in the shown text:\n%2").arg(word, editor().text()));
        editor().editor()->setSelectedRange(TextRange{at, word.size()});
        QCoreApplication::processEvents();
        QTest::keyClicks(editor().editor()->textView(), replacement);
        return screen();
    }

    /// What the editor screen shows (its document, text and notice), whether it takes input, whether the application
    /// is offline and whether someone else is present.
    QJsonObject screen() const
    {
        const Document *shown = editor().document();
        const auto *notice = editor().findChild<QLabel *>(QStringLiteral("syncNotice"));
        return value(QJsonObject{{QStringLiteral("id"), shown ? Uuid::text(shown->id()) : QString()},
                                 {QStringLiteral("text"), editor().text()},
                                 {QStringLiteral("notice"), notice && notice->isVisible() ? notice->text() : QString()},
                                 {QStringLiteral("readOnly"), editor().isReadOnly()},
                                 {QStringLiteral("offline"), gatewayIsOffline(*m_convex)},
                                 {QStringLiteral("present"), !collaboration().activePresence().isEmpty()}});
    }

    /// The documents the navigator lists, each with its text as the application reads it, and the notices given.
    QJsonObject library() const
    {
        QJsonArray documents;
        for (const Document *document : m_state->documents())
            documents.append(QJsonObject{{QStringLiteral("id"), Uuid::text(document->id())},
                                         {QStringLiteral("title"), document->title()},
                                         {QStringLiteral("text"), readDocumentBody(*document).value_or(QString())}});
        return value(QJsonObject{{QStringLiteral("documents"), documents},
                                 {QStringLiteral("notices"), QJsonArray::fromStringList(m_notices)}});
    }

    QJsonObject moveClockOn(qint64 milliseconds)
    {
        m_clock.moveOn(milliseconds);
        return value(true);
    }

    QJsonObject setSendAnswerLimit(qint64 milliseconds)
    {
        collaboration().setSendAnswerLimit(std::chrono::milliseconds(milliseconds));
        return value(true);
    }

    /// A folder in the body file's place: every write of it fails, as on a full disk, until it is taken away.
    QJsonObject blockBody(const QString &id)
    {
        const QString path = Document::fileURLFor(Uuid::parse(id).value_or(QUuid())).toLocalFile();
        QFile::remove(path);
        return value(QDir().mkpath(path + QStringLiteral("/blocker")));
    }

    QJsonObject unblockBody(const QString &id)
    {
        return value(QDir(Document::fileURLFor(Uuid::parse(id).value_or(QUuid())).toLocalFile()).removeRecursively());
    }

    /// Pastes the line, repeated, at the end of the anchor, as Ctrl+V does with it on the clipboard. Answers whether
    /// the screen holds it, not the screen itself (which may be large).
    QJsonObject paste(const QString &anchor, const QString &line, int times)
    {
        const qsizetype at = editor().text().indexOf(anchor);
        if (at < 0)
            return error(QStringLiteral("\"%1\" is not in the shown text:\n%2").arg(anchor, editor().text()));
        const QString pasted = line.repeated(times);
        QGuiApplication::clipboard()->setText(pasted);
        editor().editor()->setSelectedRange(TextRange{at + anchor.size(), 0});
        QCoreApplication::processEvents();
        QTest::keyClick(editor().editor()->textView(), Qt::Key_V, Qt::ControlModifier);
        return value(editor().text().contains(pasted));
    }

    QJsonObject undo()
    {
        QTest::keyClick(editor().editor()->textView(), Qt::Key_Z, Qt::ControlModifier);
        return screen();
    }

    /// Signs the user out as the account menu does, waiting until the program has let him go.
    QJsonObject signOut()
    {
        runTask(m_state->signOut(), limit);
        return value(!m_state->currentUser().has_value());
    }

    /// Signs the user in as the sign-in screen does: the sign-in client takes him and the program follows.
    QJsonObject signIn(const QString &userId, const QString &token)
    {
        const SignInUser user{userId, emailOf(userId), std::nullopt};
        SignInClient &client = SignInClient::shared();
        client.setTokenSource([token](const QString &) { return optionalTokenTask(token); });
        client.completeSignIn(user, SignInSession{QStringLiteral("session-") + userId});
        runTask(m_state->handleSignIn(user), limit);
        return value(m_state->currentUserId() == userId);
    }

    /// What the program does before it quits: what waits is sent for a moment, and what is left kept for the next
    /// start.
    QJsonObject quit()
    {
        QCoro::Task<void> uploads = m_state->sync().flushUploads();
        QCoro::Task<void> shared = m_state->collaboration()->sendWaiting();
        waitUntil([&] { return uploads.isReady() && shared.isReady(); }, 2s);
        m_state->keepWaitingSharedTextForNextStart();
        m_state->keepUnwrittenTexts();
        return value(true);
    }

    QuickReconnects m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    MovedClock m_clock;
    ScopedClock m_clockInstalled;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MainView> m_view;
    QObject m_observer;
    QStringList m_notices;
};

/// Runs as a user's application in its home folder (its documents, data and cache, kept across its restarts): signs
/// in, then answers the test's requests until the test hangs up.
void serveAsUser()
{
    const QStringList lines = qEnvironmentVariable(userVariable).split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    const QDir home(lines[4]);
    for (const auto &[variable, folder] :
         {std::pair{"FOLIVO_DOCUMENTS_DIR", "Documents"}, std::pair{"FOLIVO_DATA_DIR", "Data"},
          std::pair{"FOLIVO_CACHE_DIR", "Cache"}}) {
        ASSERT_TRUE(home.mkpath(QString::fromLatin1(folder)));
        qputenv(variable, home.filePath(QString::fromLatin1(folder)).toUtf8());
    }
    UserApplication application(home.filePath(QStringLiteral("Data")), lines[1], lines[2], lines[3]);
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, quint16(lines[0].toUInt()));
    ASSERT_TRUE(waitUntil([&] { return control.state() == QAbstractSocket::ConnectedState; }, limit));
    const auto hungUp = [&] { return control.state() != QAbstractSocket::ConnectedState; };
    for (;;) {
        if (!waitUntil([&] { return control.canReadLine() || hungUp(); }, 120s) || !control.canReadLine())
            return;
        const QJsonObject request = QJsonDocument::fromJson(control.readLine()).object();
        control.write(QJsonDocument(application.answer(request)).toJson(QJsonDocument::Compact) + '\n');
        control.flush();
    }
}

// The test's side.

/// A user's application started as a process of its own, and the test's line to it.
class UserProcess
{
public:
    /// The user's application started in its home folder: one started again in the same folder finds what the last
    /// one left.
    UserProcess(const QString &who, const QString &url, const QString &userId, const QString &token,
                const QString &home)
        : m_who(who)
    {
        m_control.listen(QHostAddress::LocalHost, 0);
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(userVariable),
                           QStringList{QString::number(m_control.serverPort()), url, userId, token, home}.join(u'\n'));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=%1.%2")
                             .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    }

    ~UserProcess()
    {
        if (m_line)
            m_line->disconnectFromHost();
        if (!m_process.waitForFinished(int(std::chrono::milliseconds(limit).count()))) {
            m_process.kill();
            m_process.waitForFinished();
        }
        EXPECT_TRUE(m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0)
            << "the " << m_who.toStdString() << "'s application ended badly";
    }

    /// Waits until the application is signed in and answers.
    bool ready()
    {
        waitUntil([&] { return m_control.hasPendingConnections() || m_process.state() == QProcess::NotRunning; },
                  limit * 2);
        m_line.reset(m_control.nextPendingConnection());
        return m_line != nullptr;
    }

    /// The application's answer to the request; a request it could not do fails the test.
    QJsonValue ask(const QString &command, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("do"), command);
        if (!m_line)
            return failed(command, QStringLiteral("the application never answered"));
        m_line->write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
        if (!waitUntil([&] { return m_line->canReadLine() || m_line->state() != QAbstractSocket::ConnectedState; },
                       limit * 2))
            return failed(command, QStringLiteral("no answer"));
        if (!m_line->canReadLine())
            return failed(command, QStringLiteral("the application is gone"));
        const QJsonObject answer = QJsonDocument::fromJson(m_line->readLine()).object();
        if (answer.contains(QStringLiteral("error")))
            return failed(command, answer.value(QStringLiteral("error")).toString());
        return answer.value(QStringLiteral("value"));
    }

    QString create(const QString &documentTitle, const QString &body)
    {
        return ask(QStringLiteral("create"), {{QStringLiteral("title"), documentTitle}, {QStringLiteral("text"), body}})
            .toString();
    }
    void share(const QString &id, const QString &email)
    {
        ask(QStringLiteral("share"), {{QStringLiteral("id"), id}, {QStringLiteral("email"), email}});
    }
    bool accept(const QString &id) { return ask(QStringLiteral("accept"), {{QStringLiteral("id"), id}}).toBool(); }
    void open(const QString &id) { ask(QStringLiteral("open"), {{QStringLiteral("id"), id}}); }

    /// Types the words after the anchor in the shown document; the screen must show them afterwards.
    void type(const QString &anchor, const QString &words)
    {
        const QJsonObject shown =
            ask(QStringLiteral("type"), {{QStringLiteral("after"), anchor}, {QStringLiteral("words"), words}})
                .toObject();
        EXPECT_TRUE(shown.value(QStringLiteral("text")).toString().contains(words))
            << "the " << m_who.toStdString() << " typed \"" << words.toStdString() << "\" and the screen shows\n"
            << shown.value(QStringLiteral("text")).toString().toStdString();
    }
    void replace(const QString &word, const QString &replacement)
    {
        ask(QStringLiteral("replace"), {{QStringLiteral("word"), word}, {QStringLiteral("with"), replacement}});
    }

    QJsonObject screen() { return ask(QStringLiteral("screen")).toObject(); }
    QString screenText() { return screen().value(QStringLiteral("text")).toString(); }
    bool isOffline() { return screen().value(QStringLiteral("offline")).toBool(); }
    /// Online, and the shown document takes input.
    bool takesInput()
    {
        const QJsonObject shown = screen();
        return !shown.value(QStringLiteral("offline")).toBool() && !shown.value(QStringLiteral("readOnly")).toBool();
    }
    bool seesSomeonePresent() { return screen().value(QStringLiteral("present")).toBool(); }

    QJsonObject library() { return ask(QStringLiteral("library")).toObject(); }
    /// The text of the listed document of this title; none when none is listed.
    std::optional<QString> listedText(const QString &documentTitle)
    {
        for (const QJsonValue &document : library().value(QStringLiteral("documents")).toArray()) {
            if (document[QStringLiteral("title")].toString() == documentTitle)
                return document[QStringLiteral("text")].toString();
        }
        return std::nullopt;
    }

    void moveClockOn(std::chrono::milliseconds by)
    {
        ask(QStringLiteral("moveClockOn"), {{QStringLiteral("milliseconds"), double(by.count())}});
    }
    /// How long a shared send waits for its answer before it counts as lost.
    void setSendAnswerLimit(std::chrono::milliseconds limit)
    {
        ask(QStringLiteral("answerLimit"), {{QStringLiteral("milliseconds"), double(limit.count())}});
    }
    void blockBody(const QString &id) { ask(QStringLiteral("blockBody"), {{QStringLiteral("id"), id}}); }
    void unblockBody(const QString &id) { ask(QStringLiteral("unblockBody"), {{QStringLiteral("id"), id}}); }
    bool signOut() { return ask(QStringLiteral("signOut")).toBool(); }
    bool signIn(const QString &userId, const QString &token)
    {
        return ask(QStringLiteral("signIn"), {{QStringLiteral("user"), userId}, {QStringLiteral("token"), token}})
            .toBool();
    }
    void quit() { ask(QStringLiteral("quit")); }
    bool paste(const QString &anchor, const QString &line, int times)
    {
        return ask(QStringLiteral("paste"), {{QStringLiteral("after"), anchor},
                                             {QStringLiteral("line"), line},
                                             {QStringLiteral("times"), times}})
            .toBool();
    }
    void undo() { ask(QStringLiteral("undo")); }
    /// Whether the screen shows the line, repeated.
    bool shows(const QString &line, int times)
    {
        return ask(QStringLiteral("shows"), {{QStringLiteral("line"), line}, {QStringLiteral("times"), times}})
            .toBool();
    }
    /// The notices the user was given.
    QStringList notices()
    {
        QStringList given;
        for (const QJsonValue &notice : ask(QStringLiteral("notices")).toArray())
            given.append(notice.toString());
        return given;
    }
    /// The notice the editor screen shows; empty when none.
    QString notice() { return screen().value(QStringLiteral("notice")).toString(); }

    const QString &who() const { return m_who; }

private:
    QJsonValue failed(const QString &command, const QString &message)
    {
        ADD_FAILURE() << "the " << m_who.toStdString() << "'s application could not " << command.toStdString() << ": "
                      << message.toStdString();
        return {};
    }

    QString m_who;
    QTcpServer m_control;
    QProcess m_process;
    std::unique_ptr<QTcpSocket> m_line;
};
} // namespace

/// The backend, a relay for each user, both users' applications signed in, and the owner's document "Plan" shared
/// with the guest for writing and open on both screens, each seeing the other present.
class SharedTextsEndToEndTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        if (qEnvironmentVariableIsSet(userVariable)) {
            serveAsUser();
            GTEST_SKIP() << "ran as a user's application";
        }
        backend = std::make_unique<StandaloneBackend>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        ASSERT_TRUE(backend->start());
        ownerToken = backend->mintToken(ownerId, emailOf(ownerId));
        nextToken = backend->mintToken(nextId, emailOf(nextId));
        guestToken = backend->mintToken(guestId, emailOf(guestId));
        ownerLink = std::make_unique<ConnectionProxy>(backend->port());
        guestLink = std::make_unique<ConnectionProxy>(backend->port());
        owner = std::make_unique<UserProcess>(QStringLiteral("owner"), ownerLink->url(), ownerId, ownerToken,
                                              homeOf(QStringLiteral("owner")));
        startGuest();
        reader = DefaultBackendConnector().createClient(backend->url(), credentialsOf(ownerToken));
        guestsOtherDevice = DefaultBackendConnector().createClient(backend->url(), credentialsOf(guestToken));
        runTask(reader->login());
        runTask(guestsOtherDevice->login());
        ASSERT_TRUE(owner->ready());
        ASSERT_TRUE(guest->ready());

        documentId = owner->create(title, text);
        ASSERT_FALSE(documentId.isEmpty());
        owner->share(documentId, emailOf(guestId));
        ASSERT_TRUE(guest->accept(documentId));
        owner->open(documentId);
        guest->open(documentId);
        ASSERT_TRUE(waitUntil([&] { return owner->seesSomeonePresent() && guest->seesSomeonePresent(); }, limit));
        ASSERT_EQ(owner->screenText(), text);
        ASSERT_EQ(guest->screenText(), text);
    }

    void TearDown() override
    {
        guest.reset();
        owner.reset();
        guestsOtherDevice.reset();
        reader.reset();
        guestLink.reset();
        ownerLink.reset();
        backend.reset();
        TempFoldersTest::TearDown();
    }

    QString homeOf(const QString &who) const { return QDir(dataDir()).filePath(who + QStringLiteral("-home")); }

    /// The guest's application, started again in the same home folder after it quit.
    void startGuest()
    {
        guest = std::make_unique<UserProcess>(QStringLiteral("guest"), guestLink->url(), guestId, guestToken,
                                              homeOf(QStringLiteral("guest")));
    }

    /// The shared document's text as the backend holds it.
    QString storedText()
    {
        AsyncStream<QJsonValue> values = reader->subscribe(QStringLiteral("documents:getSharedDocument"),
                                                           QJsonObject{{QStringLiteral("documentId"), documentId}});
        const std::optional<QJsonValue> stored = runTask(values.next());
        return stored ? stored->toObject().value(QStringLiteral("content")).toString() : QString();
    }

    bool storedTextHolds(const QString &word) { return occurrences(storedText(), word) > 0; }

    /// Another document of the owner's, to go to and come back from.
    QString ownersOtherDocument()
    {
        return owner->create(QStringLiteral("Notes"), QStringLiteral("# Notes\n\nNothing shared here."));
    }

    /// One of the guest's own documents written on his other device, which changes his documents list.
    void writeOnGuestsOtherDevice(const QString &documentTitle)
    {
        runTask(guestsOtherDevice->mutation(
            QStringLiteral("documents:upsertDocument"),
            QJsonObject{{QStringLiteral("id"), Uuid::text(Uuid::random())},
                        {QStringLiteral("title"), documentTitle},
                        {QStringLiteral("content"), QStringLiteral("# %1\n\nWritten elsewhere.").arg(documentTitle)},
                        {QStringLiteral("folderPath"), QStringLiteral("/")},
                        {QStringLiteral("version"), 1.0},
                        {QStringLiteral("suggestionsDisabled"), false}}));
    }

    /// The end of every case: the backend and both screens come to hold the same text, with each word once and none
    /// of the gone ones; no document but the shared one holds any of the words, and neither user has a conflict copy.
    void expectEveryWordOnce(const QStringList &words, const QStringList &gone = {})
    {
        const bool agreed = waitUntil(
            [&] {
                const QString stored = storedText();
                return eachWordOnce(stored, words, gone) && owner->screenText() == stored
                       && guest->screenText() == stored;
            },
            settleLimit);
        // Whatever was still on its way (a copy, a late merge) has landed by now.
        waitUntil([] { return false; }, 300ms);
        EXPECT_TRUE(agreed) << "the backend and both screens did not come to agree";
        EXPECT_TRUE(eachWordOnce(storedText(), words, gone)) << "in the backend";
        for (UserProcess *user : {owner.get(), guest.get()}) {
            SCOPED_TRACE(user->who().toStdString());
            const QJsonObject shown = user->screen();
            EXPECT_EQ(shown.value(QStringLiteral("id")).toString(), documentId) << "the shared document is shown";
            EXPECT_TRUE(eachWordOnce(shown.value(QStringLiteral("text")).toString(), words, gone)) << "on the screen";
            const QJsonObject library = user->library();
            const QString notices =
                QJsonDocument(library.value(QStringLiteral("notices")).toArray()).toJson(QJsonDocument::Compact);
            for (const QJsonValue &document : library.value(QStringLiteral("documents")).toArray()) {
                const QString listedTitle = document[QStringLiteral("title")].toString();
                EXPECT_FALSE(listedTitle.contains(conflictMark))
                    << "a conflict copy \"" << listedTitle.toStdString() << "\" holding\n"
                    << document[QStringLiteral("text")].toString().toStdString() << "\nthe user was told "
                    << notices.toStdString();
                if (document[QStringLiteral("id")].toString() == documentId)
                    continue;
                for (const QString &word : words)
                    EXPECT_EQ(occurrences(document[QStringLiteral("text")].toString(), word), 0)
                        << "\"" << word.toStdString() << "\" in \"" << listedTitle.toStdString() << "\"";
            }
        }
    }

    /// The user's own documents on the backend: title and text of each, by id.
    QHash<QString, std::pair<QString, QString>> accountOf(const QString &token)
    {
        const std::unique_ptr<BackendClient> client =
            DefaultBackendConnector().createClient(backend->url(), credentialsOf(token));
        runTask(client->login());
        AsyncStream<QJsonValue> values = client->subscribe(QStringLiteral("documents:getDocuments"), QJsonObject{});
        const std::optional<QJsonValue> listed = runTask(values.next());
        QHash<QString, std::pair<QString, QString>> documents;
        for (const QJsonValue &record : listed.value_or(QJsonValue()).toArray())
            documents.insert(
                record[QStringLiteral("swiftDataId")].toString(),
                {record[QStringLiteral("title")].toString(), record[QStringLiteral("content")].toString()});
        return documents;
    }

    /// No document of the user's account but the shared one holds any of the words, and none is a conflict copy.
    void expectAccountHoldsNoneOf(const QString &who, const QString &token, const QStringList &words)
    {
        SCOPED_TRACE(who.toStdString() + "'s account");
        const auto documents = accountOf(token);
        for (auto document = documents.cbegin(); document != documents.cend(); ++document) {
            const auto &[documentTitle, body] = document.value();
            EXPECT_FALSE(documentTitle.contains(conflictMark))
                << "a conflict copy \"" << documentTitle.toStdString() << "\" holding\n"
                << body.toStdString();
            if (document.key() == documentId)
                continue;
            for (const QString &word : words)
                EXPECT_EQ(occurrences(body, word), 0)
                    << "\"" << word.toStdString() << "\" in \"" << documentTitle.toStdString() << "\"";
        }
    }

    /// The owner removes the guest from the document, from her other client.
    void removeGuest()
    {
        runTask(reader->mutation(
            QStringLiteral("sharing:removeCollaborator"),
            QJsonObject{{QStringLiteral("documentId"), documentId}, {QStringLiteral("collaboratorUserId"), guestId}}));
    }

    /// The texts of the user's conflict copies.
    static QStringList conflictCopies(UserProcess &user)
    {
        QStringList copies;
        for (const QJsonValue &document : user.library().value(QStringLiteral("documents")).toArray()) {
            if (document[QStringLiteral("title")].toString().contains(conflictMark))
                copies.append(document[QStringLiteral("text")].toString());
        }
        return copies;
    }

    /// The notices the user was given that name a copy his text is kept in.
    static QStringList copyNotices(UserProcess &user)
    {
        QStringList notices;
        for (const QJsonValue &notice : user.library().value(QStringLiteral("notices")).toArray()) {
            if (notice.toString().contains(QStringLiteral("kept in")))
                notices.append(notice.toString());
        }
        return notices;
    }

    std::unique_ptr<StandaloneBackend> backend;
    std::unique_ptr<ConnectionProxy> ownerLink;
    std::unique_ptr<ConnectionProxy> guestLink;
    std::unique_ptr<UserProcess> owner;
    std::unique_ptr<UserProcess> guest;
    /// The owner's client beside her application, to read what the backend holds.
    std::unique_ptr<BackendClient> reader;
    std::unique_ptr<BackendClient> guestsOtherDevice;
    QString ownerToken;
    QString guestToken;
    QString nextToken;
    QString documentId;
};

namespace {
/// What merges the guest's documents list again while he writes in the shared document.
enum class ListMergedAgain { byAnEditOnHisOtherDevice, byAShortNetworkDrop };

const char *nameOf(ListMergedAgain trigger)
{
    return trigger == ListMergedAgain::byAnEditOnHisOtherDevice ? "EditOnHisOtherDevice" : "ShortNetworkDrop";
}

void PrintTo(ListMergedAgain trigger, std::ostream *out)
{
    *out << nameOf(trigger);
}
} // namespace

class GuestsListMergedAgainTest : public SharedTextsEndToEndTest, public testing::WithParamInterface<ListMergedAgain>
{
};

// The guest's copy of the shared document is older than the age below which a document missing from his own list
// stays, and his list is merged again while he writes in it: the document stays open and every word he types after
// reaches the shared text.
TEST_P(GuestsListMergedAgainTest, TheSharedDocumentHeWritesInStaysOpenAndTakesHisWords)
{
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    guest->moveClockOn(std::chrono::duration_cast<std::chrono::milliseconds>(AppState::recentInsertionAge) + 5s);

    const QString elsewhere = QStringLiteral("Guest notes");
    if (GetParam() == ListMergedAgain::byAShortNetworkDrop) {
        guestLink->cut();
        ASSERT_TRUE(waitUntil([&] { return guest->isOffline(); }, limit));
        writeOnGuestsOtherDevice(elsewhere); // seen once the list is merged again
        guestLink->restore();
    } else {
        writeOnGuestsOtherDevice(elsewhere);
    }
    ASSERT_TRUE(waitUntil([&] { return guest->listedText(elsewhere).has_value(); }, limit))
        << "the guest's documents list was not merged again";
    ASSERT_TRUE(waitUntil([&] { return guest->takesInput(); }, limit));

    guest->type(QStringLiteral("gravel"), QStringLiteral(" granite glacier"));
    owner->type(ownersParagraph, QStringLiteral(" amber"));

    expectEveryWordOnce({QStringLiteral("garnet"), QStringLiteral("gravel"), QStringLiteral("granite"),
                         QStringLiteral("glacier"), QStringLiteral("amber")});
}

INSTANTIATE_TEST_SUITE_P(Triggers, GuestsListMergedAgainTest,
                         testing::Values(ListMergedAgain::byAnEditOnHisOtherDevice,
                                         ListMergedAgain::byAShortNetworkDrop),
                         [](const testing::TestParamInfo<ListMergedAgain> &info) { return nameOf(info.param); });

// The owner's send waits on a stalled uplink while the guest writes; her documents list brings the guest's text
// meanwhile; she goes to another document, comes back and types on before her send is through: her waiting words
// stay, merged once with the guest's.
TEST_F(SharedTextsEndToEndTest, AnOwnersSendHeldOnASlowUplinkKeepsHerWordsWhenHerListBringsTheGuestsText)
{
    const QString notes = ownersOtherDocument();
    ownerLink->holdRequests();
    owner->type(ownersParagraph, QStringLiteral(" amber apricot"));
    owner->open(notes);
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    // Her list, which still reaches her, carries the guest's text: it must not take her waiting words off her disk.
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(occurrences(owner->listedText(title).value_or(QString()), QStringLiteral("apricot")), 1)
        << "the owner's list wrote over her waiting words";

    owner->open(documentId);
    owner->type(ownersParagraph, QStringLiteral(" almond"));
    ownerLink->releaseRequests();

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("almond"),
                         QStringLiteral("garnet"), QStringLiteral("gravel")});
}

// The owner's send waits on a stalled uplink while the guest writes, and is refused and merged with his text while
// she is in another document. Her computer keeps the merged text, so that she finds it when she opens the document
// offline, and her offline edit of it removes nothing the merge brought.
TEST_F(SharedTextsEndToEndTest, AMergeMadeWhileTheDocumentIsNotShownIsWhatItsOwnerFindsAndEditsOffline)
{
    const QString notes = ownersOtherDocument();
    ownerLink->holdRequests();
    owner->type(ownersParagraph, QStringLiteral(" amber apricot"));
    owner->open(notes);
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    ownerLink->releaseRequests();
    const QStringList merged{QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("garnet"),
                             QStringLiteral("gravel")};
    ASSERT_TRUE(waitUntil([&] { return eachWordOnce(storedText(), merged); }, limit))
        << "the owner's send was not merged: " << storedText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return eachWordOnce(owner->listedText(title).value_or(QString()), merged); }, 5s))
        << "the owner's computer does not keep the merged text:\n"
        << owner->listedText(title).value_or(QString()).toStdString();

    ownerLink->cut();
    ASSERT_TRUE(waitUntil([&] { return owner->isOffline(); }, limit));
    owner->open(documentId);
    EXPECT_TRUE(eachWordOnce(owner->screenText(), merged)) << "the document the owner opens offline";
    owner->type(ownersParagraph, QStringLiteral(" almond"));
    ownerLink->restore();

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("almond"),
                         QStringLiteral("garnet"), QStringLiteral("gravel")});
}

// The guest's body file cannot be written for a while as he types; the owner's paragraph arrives meanwhile: he sees
// it, his next words join it in the shared text, and nothing of his is split off into a copy.
TEST_F(SharedTextsEndToEndTest, AGuestsFailedBodyWriteSplitsNothingOffAndShowsTheOwnersParagraph)
{
    guest->blockBody(documentId);
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    waitUntil([&] { return !guest->notice().isEmpty(); }, 1s); // he is told his changes could not be saved
    owner->type(ownersParagraph, QStringLiteral(" amber apricot"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("apricot")); }, limit));
    EXPECT_TRUE(waitUntil([&] { return occurrences(guest->screenText(), QStringLiteral("apricot")) > 0; }, 3s))
        << "the owner's paragraph never reached the guest's screen:\n"
        << guest->screenText().toStdString();
    guest->type(QStringLiteral("gravel"), QStringLiteral(" granite"));
    guest->unblockBody(documentId);

    expectEveryWordOnce({QStringLiteral("garnet"), QStringLiteral("gravel"), QStringLiteral("granite"),
                         QStringLiteral("amber"), QStringLiteral("apricot")});
}

// The guest's send lands but its answer is lost with his link; the owner corrects his sentence meanwhile. Back
// online, the guest's sentence stands once, with the owner's correction, and he writes on.
TEST_F(SharedTextsEndToEndTest, ASendWhoseAnswerWasLostIsNotTakenForSomeoneElsesText)
{
    guestLink->holdAnswers();
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel sentense."));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("sentense")); }, limit));
    guestLink->cut();
    guestLink->releaseAnswers(); // the held answers went with the link
    ASSERT_TRUE(waitUntil([&] { return guest->isOffline(); }, limit));

    ASSERT_TRUE(waitUntil([&] { return occurrences(owner->screenText(), QStringLiteral("sentense")) > 0; }, limit));
    owner->replace(QStringLiteral("sentense"), QStringLiteral("sentence"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("sentence")); }, limit));

    guestLink->restore();
    ASSERT_TRUE(waitUntil([&] { return guest->takesInput(); }, limit));
    EXPECT_TRUE(waitUntil([&] { return guest->screenText() == storedText(); }, 5s))
        << "the guest's screen does not show the shared text:\n"
        << guest->screenText().toStdString();
    guest->type(guestsParagraph, QStringLiteral(" granite"));

    expectEveryWordOnce(
        {QStringLiteral("garnet"), QStringLiteral("gravel"), QStringLiteral("sentence"), QStringLiteral("granite")},
        {QStringLiteral("sentense")});
}

// The owner's link goes half-open: the relay holds every answer and her connection looks alive. Her send reaches the
// backend but no answer comes; past the answer limit it counts as lost and her screen says so, while the connection
// still counts as up. When the answers come, her words stand once, the screen is quiet and she writes on.
TEST_F(SharedTextsEndToEndTest, ASendUnansweredOnAHalfOpenLinkCountsAsLostPastTheLimit)
{
    owner->setSendAnswerLimit(200ms);
    ownerLink->holdAnswers();
    owner->type(ownersParagraph, QStringLiteral(" amber"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("amber")); }, limit));
    EXPECT_TRUE(waitUntil([&] { return owner->notice().contains(QStringLiteral("Not sent yet")); }, 2s))
        << "the send still waits for its answer: " << owner->notice().toStdString();
    EXPECT_FALSE(owner->isOffline());

    ownerLink->releaseAnswers();
    EXPECT_TRUE(waitUntil([&] { return owner->notice().isEmpty(); }, limit)) << owner->notice().toStdString();
    owner->type(QStringLiteral("amber"), QStringLiteral(" apricot"));

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot")});
}

// The owner's link is cut inside the send pause; she types on offline while the guest writes another paragraph.
// Back online, her words are merged into the shared document like a collaborator's: every word once, in the document
// itself, and no conflict copy.
TEST_F(SharedTextsEndToEndTest, AnOwnerCutOffInsideTheSendPauseHasHerWordsMergedIntoTheSharedDocument)
{
    owner->type(ownersParagraph, QStringLiteral(" amber"));
    ownerLink->cut();
    ASSERT_TRUE(waitUntil([&] { return owner->isOffline(); }, limit));
    owner->type(QStringLiteral("amber"), QStringLiteral(" apricot almond"));
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    // The link comes back slow: her documents list arrives no later than the answer to what she sends.
    ownerLink->setAnswerDelay(300ms);
    ownerLink->restore();

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("almond"),
                         QStringLiteral("garnet"), QStringLiteral("gravel")});
}

// The owner removes the guest while he writes; he types on, pause after pause. His words are kept in one copy of his
// own, told once, and none reaches the shared document after the removal.
TEST_F(SharedTextsEndToEndTest, AGuestWhoTypesOnAfterHisRemovalKeepsHisWordsInOneCopy)
{
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    removeGuest();
    QString last = QStringLiteral("gravel");
    const QStringList later{QStringLiteral("granite"), QStringLiteral("glacier"), QStringLiteral("gneiss"),
                            QStringLiteral("geyser"), QStringLiteral("grotto")};
    for (const QString &word : later) {
        guest->type(last, QStringLiteral(" ") + word);
        last = word;
        waitUntil([] { return false; }, 600ms); // past the send pause: each pause sends or saves on its own
    }

    ASSERT_TRUE(waitUntil([&] { return !conflictCopies(*guest).isEmpty(); }, limit)) << "no copy was kept";
    const QStringList guestsWords = QStringList{QStringLiteral("garnet"), QStringLiteral("gravel")} + later;
    EXPECT_TRUE(waitUntil([&] { return eachWordOnce(conflictCopies(*guest).value(0), guestsWords); }, settleLimit))
        << conflictCopies(*guest).value(0).toStdString();
    waitUntil([] { return false; }, 1s); // what was still on its way has landed
    EXPECT_EQ(conflictCopies(*guest).size(), 1) << conflictCopies(*guest).join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(copyNotices(*guest).size(), 1) << copyNotices(*guest).join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(eachWordOnce(storedText(), {QStringLiteral("garnet"), QStringLiteral("gravel")}, later));
    EXPECT_TRUE(conflictCopies(*owner).isEmpty());
}

// The removed guest types on, quits with his last words not yet refused, starts again and signs in, and types on
// again: the copy his words went into before he quit takes every later word too, and he is told of it only once.
TEST_F(SharedTextsEndToEndTest, AGuestWhoTypesOnAfterHisRemovalAndARestartKeepsHisWordsInOneCopy)
{
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    removeGuest();
    guest->type(QStringLiteral("gravel"), QStringLiteral(" granite"));
    ASSERT_TRUE(
        waitUntil([&] { return occurrences(conflictCopies(*guest).value(0), QStringLiteral("granite")) == 1; }, limit))
        << "no copy was kept";
    EXPECT_EQ(copyNotices(*guest).size(), 1) << copyNotices(*guest).join(QStringLiteral("\n")).toStdString();
    guest->type(QStringLiteral("granite"), QStringLiteral(" glacier"));
    guest.reset(); // quits at once

    startGuest();
    ASSERT_TRUE(guest->ready());
    const QStringList guestsWords{QStringLiteral("garnet"), QStringLiteral("gravel"), QStringLiteral("granite"),
                                  QStringLiteral("glacier"), QStringLiteral("geyser")};
    // The refused upload of his record goes again at the sign-in, into the same copy.
    waitUntil([&] { return occurrences(conflictCopies(*guest).join(u' '), QStringLiteral("glacier")) > 0; }, limit);
    ASSERT_EQ(conflictCopies(*guest).size(), 1) << conflictCopies(*guest).join(QStringLiteral("\n---\n")).toStdString();
    guest->open(documentId);
    guest->type(QStringLiteral("glacier"), QStringLiteral(" geyser"));

    EXPECT_TRUE(waitUntil([&] { return eachWordOnce(conflictCopies(*guest).value(0), guestsWords); }, settleLimit))
        << conflictCopies(*guest).value(0).toStdString();
    waitUntil([] { return false; }, 1s); // what was still on its way has landed
    EXPECT_EQ(conflictCopies(*guest).size(), 1) << conflictCopies(*guest).join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(copyNotices(*guest).isEmpty()) << copyNotices(*guest).join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(eachWordOnce(storedText(), {QStringLiteral("garnet"), QStringLiteral("gravel")},
                             {QStringLiteral("granite"), QStringLiteral("glacier"), QStringLiteral("geyser")}));
}

// The guest's send lands but its answer is lost with his link, and the owner removes him meanwhile. Back online, his
// send is known for the one that landed: the shared document holds his words once and no copy of them is made.
TEST_F(SharedTextsEndToEndTest, ASendThatLandedBeforeTheRemovalIsNotKeptAgainAsACopy)
{
    guestLink->holdAnswers();
    guest->type(guestsParagraph, QStringLiteral(" garnet gravel"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("gravel")); }, limit));
    guestLink->cut();
    guestLink->releaseAnswers(); // the held answers went with the link
    ASSERT_TRUE(waitUntil([&] { return guest->isOffline(); }, limit));
    removeGuest();

    guestLink->restore();
    ASSERT_TRUE(waitUntil([&] { return !guest->isOffline(); }, limit));
    waitUntil([] { return false; }, 2s); // the send goes again, and any copy would be made by now

    EXPECT_TRUE(conflictCopies(*guest).isEmpty())
        << conflictCopies(*guest).join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(copyNotices(*guest).isEmpty()) << copyNotices(*guest).join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(eachWordOnce(storedText(), {QStringLiteral("garnet"), QStringLiteral("gravel")}));
}

// The guest's link is cut: his screen stops taking input and tells him why, not only "View Only"; once the link is
// back the notice goes and his words reach the shared document.
TEST_F(SharedTextsEndToEndTest, AGuestCutOffIsToldTheConnectionIsLostUntilItIsBack)
{
    const QString lost = QStringLiteral("The connection to the server is lost");
    guestLink->cut();
    ASSERT_TRUE(waitUntil([&] { return guest->isOffline(); }, limit));
    EXPECT_TRUE(guest->screen().value(QStringLiteral("readOnly")).toBool());
    EXPECT_TRUE(guest->notice().contains(lost)) << guest->notice().toStdString();
    EXPECT_FALSE(owner->notice().contains(lost)) << "the owner's screen";

    guestLink->restore();
    ASSERT_TRUE(waitUntil([&] { return guest->takesInput(); }, limit));
    EXPECT_FALSE(guest->notice().contains(lost)) << guest->notice().toStdString();
    guest->type(guestsParagraph, QStringLiteral(" garnet"));

    expectEveryWordOnce({QStringLiteral("garnet")});
}

namespace {
/// How the owner's words are still on their way when she signs out.
enum class OnItsWay { sentAnswerHeld, typedOffline };

const char *nameOf(OnItsWay way)
{
    return way == OnItsWay::sentAnswerHeld ? "SentAnswerHeld" : "TypedOffline";
}

void PrintTo(OnItsWay way, std::ostream *out)
{
    *out << nameOf(way);
}
} // namespace

class SignOutWithHerWordsOnTheirWayTest : public SharedTextsEndToEndTest, public testing::WithParamInterface<OnItsWay>
{
};

// The owner signs out at once while her words in the shared document are on their way: a send whose answer is slow
// with more typed in the send pause, or words typed while her link is cut. Another user signs in on the same program
// (online by then) and writes a document of his own, then the owner signs in again: the shared document holds her
// words once, merged with the guest's, no copy of them is made in either account, and none is ever in the other
// user's list or account.
TEST_P(SignOutWithHerWordsOnTheirWayTest, SheFindsThemInTheSharedDocumentAfterAnotherUsersSession)
{
    if (GetParam() == OnItsWay::sentAnswerHeld) {
        ownerLink->holdAnswers();
        owner->type(ownersParagraph, QStringLiteral(" amber"));
        ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("amber")); }, limit));
        owner->type(QStringLiteral("amber"), QStringLiteral(" apricot"));
        ASSERT_TRUE(owner->signOut());
        ownerLink->releaseAnswers();
    } else {
        ownerLink->cut();
        ASSERT_TRUE(waitUntil([&] { return owner->isOffline(); }, limit));
        owner->type(ownersParagraph, QStringLiteral(" amber apricot"));
        ASSERT_TRUE(owner->signOut());
        ownerLink->restore();
    }
    guest->type(guestsParagraph, QStringLiteral(" garnet"));

    ASSERT_TRUE(owner->signIn(nextId, nextToken));
    const QString hersWords = QStringLiteral("amber apricot");
    ASSERT_FALSE(
        owner->create(QStringLiteral("Field notes"), QStringLiteral("# Field notes\n\nhazel heron")).isEmpty());
    waitUntil([] { return false; }, 1s); // a retry of anything of hers would have gone out by now
    EXPECT_FALSE(owner->listedText(title).has_value()) << "her document is in the next user's list";
    for (const QJsonValue &document : owner->library().value(QStringLiteral("documents")).toArray()) {
        EXPECT_EQ(occurrences(document[QStringLiteral("text")].toString(), QStringLiteral("apricot")), 0)
            << document[QStringLiteral("title")].toString().toStdString();
        EXPECT_FALSE(document[QStringLiteral("title")].toString().contains(conflictMark));
    }
    expectAccountHoldsNoneOf(QStringLiteral("next user"), nextToken, hersWords.split(u' '));

    ASSERT_TRUE(owner->signOut());
    ASSERT_TRUE(owner->signIn(ownerId, ownerToken));
    owner->open(documentId);

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("garnet")});
    expectAccountHoldsNoneOf(QStringLiteral("owner"), ownerToken, hersWords.split(u' '));
    expectAccountHoldsNoneOf(QStringLiteral("next user"), nextToken, hersWords.split(u' '));
    qsizetype hisWord = 0;
    for (const auto &[documentTitle, body] : accountOf(nextToken))
        hisWord += occurrences(body, QStringLiteral("hazel"));
    EXPECT_EQ(hisWord, 1) << "the next user's own document is not his alone";
    expectAccountHoldsNoneOf(QStringLiteral("owner"), ownerToken, {QStringLiteral("hazel")});
}

INSTANTIATE_TEST_SUITE_P(Ways, SignOutWithHerWordsOnTheirWayTest,
                         testing::Values(OnItsWay::sentAnswerHeld, OnItsWay::typedOffline),
                         [](const testing::TestParamInfo<OnItsWay> &info) { return nameOf(info.param); });

// The owner types in the shared document offline and quits, her text kept for her next start. Without a keyring the
// next start shows the sign-in screen, and another user signs in there first and writes; when the owner comes back
// her words reach the shared document once, merged with the guest's, and the other user never saw them.
TEST_F(SharedTextsEndToEndTest, AnOwnersTextKeptAtQuitWaitsForHerThroughAnotherUsersStartOnHerInstallation)
{
    ownerLink->cut();
    ASSERT_TRUE(waitUntil([&] { return owner->isOffline(); }, limit));
    owner->type(ownersParagraph, QStringLiteral(" amber apricot"));
    owner->quit();
    owner.reset();
    guest->type(guestsParagraph, QStringLiteral(" garnet"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("garnet")); }, limit));
    ownerLink->restore();

    auto next = std::make_unique<UserProcess>(QStringLiteral("next user"), ownerLink->url(), nextId, nextToken,
                                              homeOf(QStringLiteral("owner")));
    ASSERT_TRUE(next->ready());
    ASSERT_FALSE(next->create(QStringLiteral("Field notes"), QStringLiteral("# Field notes\n\nhazel heron")).isEmpty());
    waitUntil([] { return false; }, 1s); // anything of hers sent under his session would have gone out by now
    EXPECT_FALSE(next->listedText(title).has_value()) << "her document is in the next user's list";
    for (const QJsonValue &document : next->library().value(QStringLiteral("documents")).toArray())
        EXPECT_EQ(occurrences(document[QStringLiteral("text")].toString(), QStringLiteral("apricot")), 0)
            << document[QStringLiteral("title")].toString().toStdString();
    next->quit();
    next.reset();

    owner = std::make_unique<UserProcess>(QStringLiteral("owner"), ownerLink->url(), ownerId, ownerToken,
                                          homeOf(QStringLiteral("owner")));
    ASSERT_TRUE(owner->ready());
    owner->open(documentId);

    const QStringList hersWords{QStringLiteral("amber"), QStringLiteral("apricot")};
    expectEveryWordOnce(hersWords + QStringList{QStringLiteral("garnet")});
    expectAccountHoldsNoneOf(QStringLiteral("owner"), ownerToken, hersWords + QStringList{QStringLiteral("hazel")});
    expectAccountHoldsNoneOf(QStringLiteral("next user"), nextToken, hersWords);
}

// The owner pastes more than the backend takes for one document into the shared document: the send is refused for
// good, not sent again and again; her text stays on her screen and she is told why. Once she takes the paste back,
// her next words go out and reach the guest.
TEST_F(SharedTextsEndToEndTest, ASharedSendRefusedAsTooLongEndsAndALaterEditThatFitsGoesOut)
{
    owner->type(ownersParagraph, QStringLiteral(" amber"));
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(QStringLiteral("amber")); }, limit));
    // Long lines: the editor takes 8 MiB of them in a few seconds.
    const QString line = QStringLiteral("\n") + QStringLiteral("lorem ipsum dolor sit amet ").repeated(40);
    const int times = 8 * 1024 * 1024 / int(line.size()) + 1000; // past the backend's limit of 8 MiB
    ASSERT_TRUE(owner->paste(QStringLiteral("amber"), line, times));

    const QString refusal = QStringLiteral("The document is too long.");
    EXPECT_TRUE(waitUntil([&] { return owner->notices().join(u'\n').contains(refusal); }, limit))
        << owner->notices().join(u'\n').toStdString();
    EXPECT_FALSE(storedTextHolds(QStringLiteral("lorem")));
    EXPECT_TRUE(owner->shows(line, times)) << "the pasted text left her screen";

    owner->undo();
    owner->type(QStringLiteral("amber"), QStringLiteral(" apricot"));
    guest->type(guestsParagraph, QStringLiteral(" garnet"));

    expectEveryWordOnce({QStringLiteral("amber"), QStringLiteral("apricot"), QStringLiteral("garnet")},
                        {QStringLiteral("lorem")});
    EXPECT_EQ(owner->notices().filter(refusal).size(), 1) << owner->notices().join(u'\n').toStdString();
}

namespace {
/// Both users change the same words of the owner's paragraph, she offline, he online.
struct SameWordsChanged
{
    const char *name;
    QString ownersWords;
    QString ownersReplacement;
    QString guestsWords;
    QString guestsReplacement;
    /// Every word either typed, which the merged text holds once each.
    QStringList typed;
    /// The words both replaced, which no side keeps.
    QStringList gone;
};

void PrintTo(const SameWordsChanged &change, std::ostream *out)
{
    *out << change.name;
}
} // namespace

class SameWordsChangedTest : public SharedTextsEndToEndTest, public testing::WithParamInterface<SameWordsChanged>
{
};

// The owner changes words offline; the guest changes the same words meanwhile. Back online, both versions stand whole
// in the shared document, each word once, the replaced word gone, and no word is made of both users' letters.
TEST_P(SameWordsChangedTest, BothVersionsStandWholeInTheSharedDocument)
{
    const SameWordsChanged &change = GetParam();
    ownerLink->cut();
    ASSERT_TRUE(waitUntil([&] { return owner->isOffline(); }, limit));
    owner->replace(change.ownersWords, change.ownersReplacement);
    guest->replace(change.guestsWords, change.guestsReplacement);
    const QString guestsFirstWord = change.guestsReplacement.section(u' ', 0, 0);
    ASSERT_TRUE(waitUntil([&] { return storedTextHolds(guestsFirstWord); }, limit));
    ownerLink->restore();

    expectEveryWordOnce(change.typed, change.gone);
    EXPECT_TRUE(storedText().contains(change.ownersReplacement)) << storedText().toStdString();
    EXPECT_TRUE(storedText().contains(change.guestsReplacement)) << storedText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, SameWordsChangedTest,
                         testing::Values(SameWordsChanged{"OneWord",
                                                          QStringLiteral("First"),
                                                          QStringLiteral("Opening"),
                                                          QStringLiteral("First"),
                                                          QStringLiteral("Initial"),
                                                          {QStringLiteral("Opening"), QStringLiteral("Initial")},
                                                          {QStringLiteral("First")}},
                                         SameWordsChanged{"OverlappingWords",
                                                          QStringLiteral("First paragraph"),
                                                          QStringLiteral("Opening row changed"),
                                                          QStringLiteral("paragraph"),
                                                          QStringLiteral("entry"),
                                                          {QStringLiteral("Opening"), QStringLiteral("row"),
                                                           QStringLiteral("changed"), QStringLiteral("entry")},
                                                          {QStringLiteral("First")}}),
                         [](const testing::TestParamInfo<SameWordsChanged> &info) {
                             return std::string(info.param.name);
                         });
