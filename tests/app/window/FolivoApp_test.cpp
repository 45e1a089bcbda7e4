#include "app/window/FolivoApp.h"

#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"

#include "Models/Document.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "platform/UserDefaults.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"
#include "tests/app/window/support/WindowDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

class FolivoAppTest : public TempFoldersTest
{
protected:
    static void writeADocument(FolivoApp &app);
};

/// The whole application over its embedded backend: a document made and written through the window reaches
/// its body file and the backend, and is there again after a restart.
TEST_F(FolivoAppTest, ADocumentWrittenThroughTheWindowIsSavedUploadedAndThereAfterARestart)
{
    UserDefaults defaults(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
    auto app = std::make_unique<FolivoApp>(defaults);
    ASSERT_NO_FATAL_FAILURE(writeADocument(*app));
    const QUuid id = app->window().mainView()->navigator()->selectedDocument()->id();
    app.reset();

    FolivoApp restarted(defaults);
    restarted.window().show();
    runTask(restarted.startUp());
    restarted.window().mainView()->openDocument(id);
    Document *document = restarted.window().mainView()->navigator()->selectedDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title(), QStringLiteral("Field notes"));
    EXPECT_EQ(readDocumentBody(*document), fieldNotesBody);
}

/// Quitting right after typing: the text that waits for its upload pause reaches the backend before the process
/// ends.
TEST_F(FolivoAppTest, QuittingRightAfterTypingSendsTheWaitingUpload)
{
    UserDefaults defaults(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
    FolivoApp app(defaults);
    app.window().show();
    runTask(app.startUp());
    ASSERT_EQ(app.window().content(), MainWindow::Content::main);
    Document *document = typeANewDocument(*app.window().mainView());
    ASSERT_TRUE(document);

    app.finishBeforeQuit();

    EXPECT_EQ(readDocumentBody(*document), fieldNotesBody);
    EXPECT_TRUE(isUploaded(*document));
}

/// What "folivo --toggle-command-bar" does in the running instance: the command bar shows, then hides.
TEST_F(FolivoAppTest, TheToggleCommandShowsAndHidesTheCommandBar)
{
    UserDefaults defaults(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
    FolivoApp app(defaults);
    app.toggleCommandBar(); // before start-up there is no command bar yet: nothing happens
    runTask(app.startUp());
    ASSERT_NE(app.commandBar(), nullptr);
    app.toggleCommandBar();
    EXPECT_TRUE(app.commandBar()->isVisible());
    app.toggleCommandBar();
    EXPECT_FALSE(app.commandBar()->isVisible());
}

/// A crash cut writes short: their temporaries are gone once the application has started again, and only theirs.
TEST_F(FolivoAppTest, TheStartRemovesTheTemporariesOfInterruptedWritesInItsOwnFoldersOnly)
{
    const QString id = QStringLiteral("4F6A1C2E-0000-4000-8000-000000000001");
    const QDir documents(documentsDir());
    const QDir data(dataDir());
    const QStringList leftovers{documents.filePath(id + QStringLiteral(".md.3fa9.tmp")),
                                documents.filePath(id + QStringLiteral(".transcript.json.17.tmp")),
                                data.filePath(QStringLiteral("Unsaved/owner/Essay 2024-01-01 10.00.00.md.b2.tmp")),
                                data.filePath(QStringLiteral("backend/images/blob.c4.tmp")),
                                QDir(qEnvironmentVariable("FOLIVO_CACHE_DIR")).filePath(QStringLiteral("images/p.png.d5.tmp"))};
    // The documents folder is the user's: a file of theirs of that form, and anything in their subfolders, stays.
    const QStringList theUsers{documents.filePath(id + QStringLiteral(".md")),
                               documents.filePath(QStringLiteral("report.md.1.tmp")),
                               documents.filePath(QStringLiteral("Letters/") + id + QStringLiteral(".md.1.tmp"))};
    for (const QString &path : leftovers + theUsers) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }

    UserDefaults defaults(data.filePath(QStringLiteral("window.ini")));
    FolivoApp app(defaults);

    for (const QString &path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString &path : theUsers)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

/// The command bar's conversation belongs to the user who had it: signing out empties it, and the answer of a request
/// still running then reaches nobody.
TEST_F(FolivoAppTest, SigningOutEmptiesTheCommandBarsConversation)
{
    UserDefaults defaults(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
    FolivoApp app(defaults);
    runTask(app.startUp());
    CommandBarState &chat = CommandBarState::shared();
    const quint64 request = chat.startQuery(QStringLiteral("What did I write about tides?"));
    chat.completeQuery(request, ChatResponse{QUuid::createUuid(), QStringLiteral("Your tide notes."), std::nullopt,
                                             std::nullopt, QDateTime::currentDateTimeUtc()});
    ASSERT_EQ(chat.chatHistory().size(), 1);
    const quint64 running = chat.startQuery(QStringLiteral("And about waves?"));

    runTask(app.appState()->signOut());
    chat.completeQuery(running, ChatResponse{QUuid::createUuid(), QStringLiteral("Your wave notes."), std::nullopt,
                                             std::nullopt, QDateTime::currentDateTimeUtc()});

    EXPECT_TRUE(chat.chatHistory().isEmpty());
    EXPECT_FALSE(chat.currentResponse().has_value());
}

void FolivoAppTest::writeADocument(FolivoApp &app)
{
    app.window().show();
    runTask(app.startUp());
    ASSERT_EQ(app.window().content(), MainWindow::Content::main);
    MainView *main = app.window().mainView();

    Document *document = typeANewDocument(*main);
    ASSERT_TRUE(document);

    EXPECT_TRUE(waitUntil([&] { return document->title() == QStringLiteral("Field notes"); }));
    EXPECT_TRUE(waitUntil([&] { return readDocumentBody(*document) == fieldNotesBody; }));
    EXPECT_TRUE(waitUntil([&] { return isUploaded(*document); }, 15s));
}

namespace {
/// A deployment nobody answers at: a loopback port that was free a moment ago.
QString unansweredDeployment()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);
}

/// A keyring that holds a session secret, so that every load asks the sign-in server, and counts the loads.
/// When late, it answers on a later turn of the event loop, as the keyring does.
struct CountingKeyring
{
    int loads = 0;
    bool holdsSecret = true;
    bool late = false;

    SessionSecretStore store()
    {
        return {[this]() -> QCoro::Task<std::optional<QString>> {
                    ++loads;
                    if (late)
                        co_await QCoro::sleepFor(0ms);
                    co_return holdsSecret ? std::optional<QString>(QStringLiteral("kept-secret")) : std::nullopt;
                },
                [](QString) -> QCoro::Task<void> { co_return; }, []() -> QCoro::Task<void> { co_return; }};
    }
};
} // namespace

/// The application over a hosted backend whose sign-in server cannot be reached.
class SignInRetryTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        qputenv("FOLIVO_BACKEND_URL", unansweredDeployment().toUtf8());
        SignInClient::shared().setLoaded(false); // a fresh start of the program
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
        app = std::make_unique<FolivoApp>(*defaults);
        SignInClient::shared().setSecretStore(keyring.store());
        app->setLoadRetryPauses({1ms, 1ms});
    }

    void TearDown() override
    {
        app.reset();
        SignInClient::shared().setSecretStore({});
        SignInClient::shared().setLoaded(false);
        qunsetenv("FOLIVO_BACKEND_URL");
        defaults.reset();
        TempFoldersTest::TearDown();
    }

    /// Lets the running retries end.
    static void settle() { waitUntil([] { return false; }, 200ms); }

    CountingKeyring keyring;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<FolivoApp> app;
};

TEST_F(SignInRetryTest, AFailedStartUpIsRetriedOnActivationWithTwoAttemptsOneRetryAtATime)
{
    runTask(app->startUp());
    EXPECT_EQ(keyring.loads, 3) << "three attempts at start-up";
    EXPECT_EQ(app->window().content(), MainWindow::Content::signIn);

    app->handleActivation();
    app->handleActivation(); // while the first retry runs
    settle();
    EXPECT_EQ(keyring.loads, 5) << "one retry of two attempts";

    keyring.holdsSecret = false; // the next load succeeds, signed out
    app->handleActivation();
    settle();
    EXPECT_EQ(keyring.loads, 6);

    app->handleActivation(); // the last load succeeded: nothing to retry
    settle();
    EXPECT_EQ(keyring.loads, 6);
    EXPECT_EQ(app->window().content(), MainWindow::Content::signIn);
}

TEST_F(SignInRetryTest, AStartUpWaitingForALateKeyringLeavesTheEventLoopToOthersAndShowsLoading)
{
    keyring.late = true;
    keyring.holdsSecret = false; // the load ends signed out without asking the server
    bool queuedRan = false;
    QTimer::singleShot(0, [&queuedRan] { queuedRan = true; });

    QCoro::Task<void> startUp = app->startUp();

    EXPECT_FALSE(queuedRan) << "the event loop ran inside the start-up's first step";
    EXPECT_FALSE(startUp.isReady());
    EXPECT_EQ(keyring.loads, 1);
    EXPECT_EQ(app->window().content(), MainWindow::Content::loading);
    runTask(std::move(startUp));
    EXPECT_TRUE(queuedRan);
    EXPECT_EQ(app->window().content(), MainWindow::Content::signIn);
}
