#include "app/window/Appearance.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainWindow.h"
#include "app/window/SingleInstance.h"
#include "app/window/TerminationSignals.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <memory>

namespace {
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
    PrivateFiles::narrowUmask();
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
    folivo->finishBeforeQuit();
    return status;
}
