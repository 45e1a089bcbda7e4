#include "app/window/FolivoApp.h"

#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "Models/Document.h"
#include "platform/UserDefaults.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

using namespace std::chrono_literals;

class FolivoAppTest : public TempFoldersTest
{
};

/// The whole application over its embedded backend: a document made and written through the window reaches
/// its body file and the backend.
TEST_F(FolivoAppTest, ADocumentWrittenThroughTheWindowIsSavedAndUploaded)
{
    UserDefaults defaults(QDir(dataDir()).filePath(QStringLiteral("window.ini")));
    FolivoApp app(defaults);
    app.window().show();
    runTask(app.startUp());
    ASSERT_EQ(app.window().content(), MainWindow::Content::main);
    MainView *main = app.window().mainView();

    main->navigator()->createDocument();
    Document *document = main->navigator()->selectedDocument();
    ASSERT_TRUE(document);
    ASSERT_TRUE(waitUntil([&] { return main->editor()->document() == document; }));
    FolivoTextView *text = main->editor()->findChild<MarkdownTextEditor *>()->textView();
    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("# Field notes"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("The heron came back."));

    EXPECT_TRUE(waitUntil([&] { return document->title() == QStringLiteral("Field notes"); }));
    EXPECT_TRUE(waitUntil([&] {
        return readDocumentBody(*document) == QStringLiteral("# Field notes\nThe heron came back.");
    }));
    EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() > 0 && document->cloudVersion() == document->localVersion(); },
                          15s));
}
