// Two devices of one user, each a process of its own with its own store, settings and Documents folder,
// reach one backend over WebSockets; edits made on both converge, also edits made while they could not
// reach it. The test runs as the first device and starts this same test again as the second device, which
// it points at its backend.

#include "support/Device.h"
#include "support/StandaloneBackend.h"

#include "platform/Clock.h"
#include "server/BackendServer.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

namespace {
const QString userText = QStringLiteral("user_two_devices");
/// Set for the second device: the backend's address, the session token to use and the folder through
/// which the devices tell each other how far they are.
const char *const backendVariable = "FOLIVO_TWO_DEVICES_BACKEND";
const char *const tokenVariable = "FOLIVO_TWO_DEVICES_TOKEN";
const char *const stepsVariable = "FOLIVO_TWO_DEVICES_STEPS";

// The steps of the devices kept apart, each a file in the steps folder.
const QString secondHasTheDocument = QStringLiteral("second-has-the-document");
const QString backendDown = QStringLiteral("backend-down");
const QString secondEdited = QStringLiteral("second-edited");
const QString secondLibrary = QStringLiteral("second-library.json");

const QString planTitle = QStringLiteral("Plan");
const QString baseText = QStringLiteral("base text");
const QString firstText = QStringLiteral("written on the first device while apart");
const QString secondText = QStringLiteral("written on the second device while apart");

void announce(const QString &steps, const QString &step)
{
    QFile file(QDir(steps).filePath(step));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

bool reached(const QString &steps, const QString &step)
{
    return Device::waitFor([&] { return QFile::exists(QDir(steps).filePath(step)); });
}

/// Hands the second device's library to the first; written whole, so that it is never read half-written.
void writeLibrary(const QString &steps, const QMap<QString, QString> &library)
{
    QJsonObject bodies;
    for (auto it = library.cbegin(); it != library.cend(); ++it)
        bodies.insert(it.key(), it.value());
    QSaveFile file(QDir(steps).filePath(secondLibrary));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(bodies).toJson());
    ASSERT_TRUE(file.commit());
}

QMap<QString, QString> readLibrary(const QString &steps)
{
    QFile file(QDir(steps).filePath(secondLibrary));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> library;
    const QJsonObject bodies = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it)
        library.insert(it.key(), it.value().toString());
    return library;
}

/// Whether the device holds the plan with one device's text and its conflict copy with the other's, both
/// uploaded.
bool keepsBothTexts(const Device &device)
{
    static const QRegularExpression copyTitle(
        QStringLiteral("^Plan \\(conflict \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\\)$"));
    const QMap<QString, QString> library = device.library();
    if (library.size() != 2 || !library.contains(planTitle) || !device.allUploaded())
        return false;
    const QString copy = library.firstKey() == planTitle ? library.lastKey() : library.firstKey();
    const QSet<QString> texts{library.value(planTitle), library.value(copy)};
    return copyTitle.match(copy).hasMatch() && texts == QSet<QString>{firstText, secondText};
}
} // namespace

class TwoDevicesTest : public TempFoldersTest
{
protected:
    static bool isSecondDevice() { return qEnvironmentVariableIsSet(backendVariable); }

    static Device secondDevice()
    {
        return Device(userText, qEnvironmentVariable(backendVariable), qEnvironmentVariable(tokenVariable));
    }

    void followTheFirstDevice()
    {
        // Its clock moves on by hand, so that documents it received count as old enough to be removed.
        ManualClock clock(QDateTime::currentDateTimeUtc());
        ScopedClock scopedClock(clock);
        Device second = secondDevice();

        second.state().createDocument(QStringLiteral("From the second"), QStringLiteral("second v1"));
        ASSERT_TRUE(Device::waitFor([&] { return second.holds(QStringLiteral("From the first"), "first v1"); }));
        Document *received = second.document(QStringLiteral("From the first"));
        clock.advance(std::chrono::milliseconds(AppState::recentInsertionAge).count() + 1000);

        second.edit(QStringLiteral("From the first"), QStringLiteral("first v2 by the second"));
        ASSERT_TRUE(Device::waitFor(
            [&] { return second.holds(QStringLiteral("From the second"), "second v2 by the first"); }));

        // Deleted on the first device: gone here too, body file included.
        ASSERT_TRUE(Device::waitFor([&] { return !second.document(QStringLiteral("From the first")); }));
        EXPECT_FALSE(QFile::exists(received->fileURL().toLocalFile()));
        EXPECT_EQ(second.titles(), QStringList{QStringLiteral("From the second")});
    }

    /// The second device's part of the devices kept apart: it edits the plan while the backend is down.
    void editApartFromTheFirstDevice()
    {
        const QString steps = qEnvironmentVariable(stepsVariable);
        Device second = secondDevice();
        ASSERT_TRUE(Device::waitFor([&] { return second.holds(planTitle, baseText) && second.allUploaded(); }));
        announce(steps, secondHasTheDocument);

        ASSERT_TRUE(reached(steps, backendDown));
        second.edit(planTitle, secondText);
        announce(steps, secondEdited);

        ASSERT_TRUE(Device::waitFor([&] { return keepsBothTexts(second); }));
        writeLibrary(steps, second.library());
    }

    /// Starts this test again as the second device of the backend at the address.
    void startSecondDevice(QProcess &process, const QString &test, const QString &backendUrl, const QString &token,
                           const QString &steps = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(backendVariable), backendUrl);
        environment.insert(QString::fromLatin1(tokenVariable), token);
        environment.insert(QString::fromLatin1(stepsVariable), steps);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=TwoDevicesTest.") + test});
    }

    /// Waits for the second device to end; true when it ended with every expectation met.
    static bool succeeded(QProcess &process)
    {
        return Device::waitFor([&] { return process.state() == QProcess::NotRunning; })
            && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

TEST_F(TwoDevicesTest, editsOnBothDevicesConverge)
{
    if (isSecondDevice()) {
        followTheFirstDevice();
        Device::settleAfterDevice();
        return;
    }
    QTemporaryDir backendFolder;
    BackendServer server(backendFolder.path());
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    const QString backendUrl = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const QString token = server.issueSessionToken(userText, Device::emailOf(userText));
    QProcess secondDevice;
    startSecondDevice(secondDevice, QStringLiteral("editsOnBothDevicesConverge"), backendUrl, token);
    ASSERT_TRUE(secondDevice.waitForStarted());

    {
        Device first(userText, backendUrl, token);
        first.state().createDocument(QStringLiteral("From the first"), QStringLiteral("first v1"));
        ASSERT_TRUE(Device::waitFor([&] { return first.holds(QStringLiteral("From the second"), "second v1"); }));

        first.edit(QStringLiteral("From the second"), QStringLiteral("second v2 by the first"));
        ASSERT_TRUE(Device::waitFor(
            [&] { return first.holds(QStringLiteral("From the first"), "first v2 by the second"); }));

        // A deletion is made on the version the store holds: the merge records it just after placing the body.
        ASSERT_TRUE(Device::waitFor(
            [&] { return first.document(QStringLiteral("From the first"))->cloudVersion() == 2; }));
        first.state().deleteDocument(first.document(QStringLiteral("From the first")));
        EXPECT_TRUE(succeeded(secondDevice));

        EXPECT_EQ(first.titles(), QStringList{QStringLiteral("From the second")});
        EXPECT_TRUE(first.holds(QStringLiteral("From the second"), "second v2 by the first"));
        EXPECT_TRUE(first.state().sync().pendingDeletions().isEmpty());
    }
    Device::settleAfterDevice();
}

TEST_F(TwoDevicesTest, editsOfOneDocumentMadeWhileApartAreBothKept)
{
    if (isSecondDevice()) {
        editApartFromTheFirstDevice();
        Device::settleAfterDevice();
        return;
    }
    StandaloneBackend backend(QDir(dataDir()).filePath(QStringLiteral("backend")));
    const QString token = backend.mintToken(userText, Device::emailOf(userText));
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(backend.start());
    QTemporaryDir steps;
    QProcess secondDevice;

    {
        Device first(userText, backend.url(), token);
        first.state().createDocument(planTitle, baseText);
        ASSERT_TRUE(Device::waitFor([&] { return first.allUploaded(); }));
        startSecondDevice(secondDevice, QStringLiteral("editsOfOneDocumentMadeWhileApartAreBothKept"), backend.url(),
                          token, steps.path());
        ASSERT_TRUE(reached(steps.path(), secondHasTheDocument));

        // Both devices hold the plan at the same version; each changes it where the other cannot see.
        backend.stop();
        first.edit(planTitle, firstText);
        announce(steps.path(), backendDown);
        ASSERT_TRUE(reached(steps.path(), secondEdited));
        ASSERT_TRUE(backend.start());

        ASSERT_TRUE(Device::waitFor([&] { return keepsBothTexts(first); }));
        ASSERT_TRUE(succeeded(secondDevice));
        EXPECT_EQ(readLibrary(steps.path()), first.library());
        EXPECT_EQ(first.backendLibrary(), first.library());
    }
    Device::settleAfterDevice();
}
