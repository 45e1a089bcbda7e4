#include "app/collaboration/CollaborationService.h"
#include "app/state/AppState.h"
#include "app/window/Appearance.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainWindow.h"
#include "app/window/SingleInstance.h"
#include "app/window/TerminationSignals.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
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

/// Sends the uploads and the shared text that wait for their debounce or a retry, and lets the running ones end,
/// for at most quitUploadWait. The event loop has stopped by now, so one is run here until they are done.
void finishUploads(AppState &state)
{
    QEventLoop loop;
    QCoro::Task<void> uploads = state.sync().flushUploads();
    QCoro::Task<void> shared = state.collaboration()->sendWaiting();
    const auto quitWhenDone = [&loop, &uploads, &shared] {
        if (uploads.isReady() && shared.isReady())
            loop.quit();
    };
    if (uploads.isReady() && shared.isReady())
        return;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, quitWhenDone);
    poll.start(10);
    QTimer::singleShot(quitUploadWait, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Keeps the texts that could not be written to their body files (a full disk) in last-resort copies and tells the
/// user where, before the process ends; the next sign-in takes them back as documents.
void keepUnwrittenTexts(AppState &state)
{
    const QStringList kept = state.keepUnwrittenTexts();
    if (kept.isEmpty())
        return;
    QMessageBox::warning(nullptr, QStringLiteral("Folivo"),
                         QApplication::translate("main", "Some changes could not be saved to disk. They were kept in:\n"
                                                         "%1\n\nFolivo restores them as documents at its next start.")
                             .arg(kept.join(QLatin1Char('\n'))));
}

int fail(const QString &message)
{
    QMessageBox::critical(nullptr, QStringLiteral("Folivo"), message);
    return 1;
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
    QApplication::setDesktopFileName(QStringLiteral("folivo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/folivo/folivo.svg")));
    TerminationSignals terminationSignals;

    if (!Paths::makePrivateFolder(Paths::dataDir()))
        return fail(QStringLiteral("The data folder %1 could not be created.").arg(Paths::dataDir()));
    SingleInstance instance(Paths::dataDir());
    // "folivo --toggle-command-bar", bound to a key in the desktop's settings, stands in for a global hotkey
    // where the desktop offers none to applications.
    const bool toggleCommandBar = app.arguments().contains(QStringLiteral("--toggle-command-bar"));
    if (!instance.claim(toggleCommandBar ? SingleInstance::Request::toggleCommandBar
                                         : SingleInstance::Request::activate))
        return 0; // the running instance comes forward, or toggles its command bar, instead
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        NotificationCenter::defaultCenter().post(QStringLiteral("OpenMainWindow"));
    });
    Appearance::apply(app, UserDefaults::standard());

    std::unique_ptr<FolivoApp> folivo;
    try {
        folivo = std::make_unique<FolivoApp>(UserDefaults::standard());
    } catch (const FolivoError &error) {
        return fail(error.message());
    }
    QObject::connect(&instance, &SingleInstance::commandBarToggleRequested, folivo.get(),
                     &FolivoApp::toggleCommandBar);
    folivo->window().show();
    folivo->startUp(); // runs on by itself
    if (toggleCommandBar)
        folivo->toggleCommandBar();
    const int status = app.exec();
    if (AppState *state = folivo->appState()) {
        finishUploads(*state); // also writes again the bodies that could not be written
        state->keepWaitingSharedText(); // kept as the user's own document and uploaded at the next start
        keepUnwrittenTexts(*state);
    }
    return status;
}
