// folivo-updater: replaces a self-contained Folivo install with a verified update archive once the application
// that started it has quit, then starts Folivo again. Started by the application with separate arguments; no
// shell reads them.

#include "app/settings/update/ArchiveVerification.h"
#include "updater/UpdateInstaller.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto request = InstallRequest::parse(app.arguments().mid(1));
    if (!request) {
        std::fputs("folivo-updater is started by Folivo to install an update.\n", stderr);
        return 2;
    }
    const QByteArray key = ArchiveVerification::builtInPublicKey();
    if (key.isEmpty()) {
        std::fputs("folivo-updater: this build has no update signing key.\n", stderr);
        return 2;
    }
    UpdateInstaller installer(*request, key);
    return installer.run().isEmpty() ? 0 : 1;
}
