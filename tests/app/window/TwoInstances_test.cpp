// Two installations of the application, each a process of its own with its own store and folders, reach one
// standalone backend. The first signs a new user up through the sign-in screen (the code read from the
// server's outbox) and writes a document through the window; the second signs the same user in with the
// password and finds the document, body included, in its navigator.

#include "app/window/FolivoApp.h"

#include "Components/AuthCredentialsForm.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/SignInFormView.h"
#include "Components/SignInView.h"
#include "Components/SignUpFormView.h"
#include "Components/VerificationCodeView.h"
#include "Models/Document.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "platform/UserDefaults.h"
#include "tests/app/state/support/StandaloneBackend.h"
#include "tests/app/window/support/WindowDocuments.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

namespace {
/// Set for the second installation: the backend's address.
const char *const backendVariable = "FOLIVO_TWO_INSTANCES_BACKEND";

// Both processes run this code, so the second signs in with the very address and password the
// first signed up with.
const QString email = QStringLiteral("ada@example.org");
const QString password = QStringLiteral("correct horse battery staple");
constexpr auto limit = 20s;

/// Types into a field as the user would.
void type(KorvexTextField *field, const QString &text)
{
    QLineEdit *input = field->findChild<QLineEdit *>();
    ASSERT_TRUE(input);
    input->setFocus();
    QTest::keyClicks(input, text);
}

// A click on a disabled button does nothing, so this waits until the button is enabled. A failed
// assertion ends only this function; the ASSERT_NO_FATAL_FAILURE around signUp() and signIn() is
// what stops the test.
void click(QAbstractButton *button)
{
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, limit));
    QTest::mouseClick(button, Qt::LeftButton);
}

/// The code of the newest message in the server's outbox.
QString outboxCode(const QString &backendData)
{
    const QDir outbox(QDir(backendData).filePath(QStringLiteral("outbox")));
    const QStringList files = outbox.entryList(QDir::Files, QDir::Name);
    // The last name in sorted order counts as the newest. With no files the index is -1 and
    // value() gives an empty name; the path is then the folder itself, which cannot be opened as a
    // file, and the result is empty.
    QFile file(outbox.filePath(files.value(files.size() - 1)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression pattern(QStringLiteral("code is ([0-9]{6})"));
    // For "code is 123456" this is 123456; without a match it is empty, which the size check in
    // signUp() catches.
    return pattern.match(QString::fromUtf8(file.readAll())).captured(1);
}

// Null when the screen does not come up in time, so callers have to check.
SignInView *signInScreen(FolivoApp &app)
{
    if (!waitUntil([&] { return app.window().content() == MainWindow::Content::signIn; }, limit))
        return nullptr;
    return app.window().findChild<SignInView *>();
}

bool showsMainView(FolivoApp &app)
{
    return waitUntil([&] { return app.window().content() == MainWindow::Content::main; }, limit);
}

/// Points the application at a backend for as long as it lives.
class BackendAddress
{
public:
    // The old value is read before the body overwrites it. The address has to be set before the
    // application starts, and both users of this class declare it first, so it also outlives the
    // application.
    explicit BackendAddress(const QString &url) : m_old(qgetenv("FOLIVO_BACKEND_URL"))
    {
        qputenv("FOLIVO_BACKEND_URL", url.toUtf8());
    }
    ~BackendAddress()
    {
        if (m_old.isNull())
            qunsetenv("FOLIVO_BACKEND_URL");
        else
            qputenv("FOLIVO_BACKEND_URL", m_old);
    }

private:
    QByteArray m_old;
};
} // namespace

class TwoInstancesTest : public TempFoldersTest
{
protected:
    static bool isSecondInstance() { return qEnvironmentVariableIsSet(backendVariable); }

    std::unique_ptr<FolivoApp> startApp()
    {
        // Kept in the fixture because the application built over it goes to the caller; a second
        // call would replace it under an application still running.
        m_defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
        auto app = std::make_unique<FolivoApp>(*m_defaults);
        app->window().show();
        runTask(app->startUp());
        return app;
    }

    static void signUp(FolivoApp &app, const QString &backendData)
    {
        SignInView *screen = signInScreen(app);
        ASSERT_TRUE(screen);
        click(screen->signInForm()->switchButton());
        ASSERT_TRUE(waitUntil([&] { return screen->currentForm() == screen->signUpForm(); }));
        type(screen->signUpForm()->fullNameField(), QStringLiteral("Ada Lovelace"));
        type(screen->signUpForm()->emailField(), email);
        type(screen->signUpForm()->passwordField(), password);
        click(screen->signUpForm()->submitButton());

        ASSERT_TRUE(waitUntil([&] { return screen->currentForm() == screen->codeForm(); }, limit));
        // Read only after the code form is up: before the sign-up is submitted the server has no
        // message to read for it.
        const QString code = outboxCode(backendData);
        ASSERT_EQ(code.size(), 6);
        type(screen->codeForm()->codeField(), code);
        click(screen->codeForm()->verifyButton());
    }

    static void signIn(FolivoApp &app)
    {
        SignInView *screen = signInScreen(app);
        ASSERT_TRUE(screen);
        type(screen->signInForm()->emailField(), email);
        type(screen->signInForm()->passwordField(), password);
        click(screen->signInForm()->submitButton());
    }

    static void writeADocument(FolivoApp &app)
    {
        Document *document = typeANewDocument(*app.window().mainView());
        ASSERT_TRUE(document);
        // The application is destroyed soon after this returns, so without the wait the document
        // might not have reached the backend for the second installation to find.
        ASSERT_TRUE(waitUntil([&] { return isUploaded(*document); }, limit));
    }

    /// The second installation: signs in and waits for the first one's document.
    void findTheDocument()
    {
        BackendAddress address(qEnvironmentVariable(backendVariable));
        auto app = startApp();
        ASSERT_NO_FATAL_FAILURE(signIn(*app));
        ASSERT_TRUE(showsMainView(*app));
        AppState *state = app->appState();
        Document *found = nullptr;
        // The document arrives some time after sign-in, so each try goes through the list anew.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (Document *document : state->documents())
                    if (document->title() == QStringLiteral("Field notes"))
                        found = document;
                return found != nullptr;
            },
            limit));
        app->window().mainView()->openDocument(found->id());
        EXPECT_EQ(app->window().mainView()->navigator()->selectedDocument(), found);
        // Waited for on its own, as being in the list does not prove that the body is there yet.
        EXPECT_TRUE(waitUntil([&] { return readDocumentBody(*found) == fieldNotesBody; }, limit));
    }

    static bool succeeded(QProcess &process)
    {
        // The exit code is 0 only when the tests in that process passed, so its failed assertions
        // fail this test too.
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)
               && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(TwoInstancesTest, aDocumentWrittenInOneInstallationReachesTheOtherSignedInAsTheSameUser)
{
    // The same test runs in both processes and the variable tells them apart; without this branch
    // the second would start a backend and a further process of its own.
    if (isSecondInstance()) {
        findTheDocument();
        return;
    }
    const QString backendData = QDir(dataDir()).filePath(QStringLiteral("backend"));
    StandaloneBackend backend(backendData);
    ASSERT_TRUE(backend.start());
    {
        // The block ends the application, then the address, before the second process starts, so
        // the document has to come from the backend, which lives on outside the block.
        BackendAddress address(backend.url());
        auto app = startApp();
        ASSERT_NO_FATAL_FAILURE(signUp(*app, backendData));
        ASSERT_TRUE(showsMainView(*app));
        ASSERT_NO_FATAL_FAILURE(writeADocument(*app));
    }

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(backendVariable), backend.url());
    second.setProcessEnvironment(environment);
    // Lets the second process's failure messages appear in this one's output.
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same test program again, limited to this suite.
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TwoInstancesTest.*")});
    EXPECT_TRUE(succeeded(second));
}
