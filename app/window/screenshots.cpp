// Draws the main window with a sample library and a document open, offscreen, into a PNG: the pictures of the
// README. Usage: folivo-screenshots light|dark OUTPUT.png (scripts/screenshots runs both into docs/screenshots/).
#include "Models/Document.h"
#include "Models/Folder.h"
#include "Models/TableAttachmentModel.h"
#include "app/state/AppState.h"
#include "app/state/FolderService.h"
#include "app/window/Appearance.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
/// Runs the event loop for the time given, so that uploads, styling and layout settle.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString sampleText()
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    const QStringList cells{"Site", "Herons", "Egrets", "North marsh", "14", "6", "Reed bed", "9", "11"};
    for (int i = 0; i < cells.size(); ++i)
        table.setCellContent(i / 3, i % 3, cells[i]);
    return QStringLiteral(
               "# Field notes: the spring count\n\n"
               "The **heron colony** came back to the north marsh in the *second week* of March. This year we "
               "counted from the new hide, which gives a clear view of the ++whole reed bed++.\n\n"
               "## Counts by site\n\n")
           + table.kvmlBlock()
           + QStringLiteral("\n\n## Notes\n\n"
                            "- Nests were rebuilt on the old platforms first.\n"
                            "- The egrets arrived a week later than last year.\n"
                            "- Water level: $h = 1.2\\,\\mathrm{m}$ at the gauge.\n\n"
                            "See the [survey method](https://example.org/survey) for how the counts were made.\n");
}

Document *makeLibrary(AppState &state)
{
    FolderService &folders = *state.folderService();
    Folder *research = folders.createFolder(QStringLiteral("Research"), FolderColor::teal);
    folders.createFolder(QStringLiteral("Drafts"), FolderColor::orange);
    folders.createFolder(QStringLiteral("Letters"), FolderColor::purple);
    Document *notes = state.createDocument(QStringLiteral("Field notes: the spring count"), sampleText());
    state.moveDocument({notes->id()}, research->id());
    state.createDocument(QStringLiteral("Reading list"), QStringLiteral("# Reading list\n\n- *The Marsh Year*\n"));
    state.createDocument(QStringLiteral("Grant proposal outline"), QStringLiteral("# Grant proposal outline\n"));
    state.createDocument(QStringLiteral("Meeting with the trust"), QStringLiteral("# Meeting with the trust\n"));
    return notes;
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: folivo-screenshots light|dark OUTPUT.png\n";
        return 2;
    }
    QTemporaryDir root;
    qputenv("FOLIVO_DATA_DIR", QDir(root.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(root.path()).filePath(QStringLiteral("documents")).toUtf8());
    qputenv("FOLIVO_APPEARANCE", arguments.at(1).toUtf8());
    UserDefaults defaults(QDir(root.path()).filePath(QStringLiteral("window.ini")));
    Appearance::apply(app, defaults);

    FolivoApp folivo(defaults);
    folivo.window().resize(1280, 800);
    folivo.window().show();
    folivo.startUp();
    settle(300);
    Document *notes = makeLibrary(*folivo.appState());
    settle(300);
    DocumentNavigator *navigator = folivo.window().mainView()->navigator();
    navigator->toggleFolder(notes->folderId());
    navigator->setSelectedDocument(notes);
    settle(800);
    if (!folivo.window().grab().save(arguments.at(2))) {
        QTextStream(stderr) << "could not write " << arguments.at(2) << "\n";
        return 1;
    }
    return 0;
}
