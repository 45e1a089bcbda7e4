#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexService.h"
#include "app/state/AppState.h"
#include "app/window/BackendEnvironment.h"
#include "app/window/TerminationSignals.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <memory>

namespace {
/// How long quitting waits for the uploads that are due; what does not go out by then is uploaded at the
/// next start.
constexpr std::chrono::milliseconds quitUploadWait{2000};

/// Sends the uploads that wait for their debounce or a retry, and lets the running ones end, for at most
/// quitUploadWait. The event loop has stopped by now, so one is run here until they are done.
void finishUploads(SyncManager &sync)
{
    QEventLoop loop;
    QCoro::Task<void> uploads = sync.flushUploads();
    if (uploads.isReady())
        return;
    uploads.then([done = QPointer<QEventLoop>(&loop)] {
        if (done)
            done->quit();
    });
    QTimer::singleShot(quitUploadWait, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Opens the local store of documents and folders.
std::unique_ptr<ModelContainer> openStore()
{
    return std::make_unique<ModelContainer>(ModelContainer::defaultStorePath(),
                                            QList<EntitySchema>{Document::schema(), Folder::schema()});
}
} // namespace

int main(int argc, char *argv[])
{
    // The documents' store, the settings and the embedded backend's data are the user's alone: every file and
    // folder made from here on is private, and so is the data folder when it already existed.
    umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folivo"));
    QApplication::setOrganizationName(QStringLiteral("Folivo"));
    TerminationSignals terminationSignals;

    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<BackendEnvironment> backend;
    if (!Paths::makePrivateFolder(Paths::dataDir())) {
        QMessageBox::critical(nullptr, QStringLiteral("Folivo"),
                              QStringLiteral("The data folder %1 could not be created.").arg(Paths::dataDir()));
        return 1;
    }
    try {
        store = openStore();
        backend = std::make_unique<BackendEnvironment>();
    } catch (const FolivoError &error) {
        QMessageBox::critical(nullptr, QStringLiteral("Folivo"), error.message());
        return 1;
    }
    ConvexService convexService(backend->deploymentUrl(), backend->connector());
    AppState appState(*store->mainContext(), convexService);
    // The embedded backend has signed its local user in: take that user, which loads the documents.
    if (const std::optional<SignInUser> user = SignInClient::shared().user())
        appState.handleSignIn(*user); // runs on by itself

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Folivo"));
    window.resize(1100, 720);
    window.show();
    const int status = app.exec();
    finishUploads(appState.sync());
    return status;
}
