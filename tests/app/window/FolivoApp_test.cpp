#include "app/window/FolivoApp.h"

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
#include <QTest>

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
