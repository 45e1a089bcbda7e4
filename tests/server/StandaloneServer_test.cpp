/*
 * Runs the backend executable as a child process and judges it by what its caller can see: exit
 * code, standard error and the files it leaves. Each test passes arguments to start(), then waits
 * either for the serving message or for the process to end, because the results are settled only
 * then. Where the server should serve, port 0 lets the system choose one.
 */
#include "StandaloneProcessTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
// Masks off the file type, so a folder whose st_mode is 040700 gives 0700.
unsigned modeOf(const QString &path)
{
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return 01000; // no such file: never a mode the checks expect
    return status.st_mode & 0777;
}
} // namespace

/// folivo-backend run as its own process over a data folder in a throwaway one.
class StandaloneServer : public StandaloneProcessTest
{
protected:
    bool waitUntilFinished() { return server.waitForFinished(20'000); }
};

TEST_F(StandaloneServer, AnAddressInUseFailsBeforeTheDataFolderIsMade)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const QString data = path(QStringLiteral("never-made"));
    start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort()),
           QStringLiteral("--data"), data});
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.readAllStandardError().startsWith("folivo-backend: Cannot listen"));
    EXPECT_FALSE(QFileInfo::exists(data));
}

TEST_F(StandaloneServer, EverythingItMakesIsItsOwnersAlone)
{
    const QString data = path(QStringLiteral("made/data"));
    start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data});
    ASSERT_TRUE(waitUntilServing()) << server.readAllStandardError().toStdString();

    // The parent folder is made by the server too: only its file mode mask keeps that one private.
    for (const QString &folder : {path(QStringLiteral("made")), data, data + QStringLiteral("/images")})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    // SQLite keeps the -wal and -shm files while the database is open, so the modes are read with
    // the server still running.
    for (const QString &name : {QStringLiteral("backend.sqlite"), QStringLiteral("backend.sqlite-wal"),
                                QStringLiteral("backend.sqlite-shm"), QStringLiteral("session-signing.key")})
        EXPECT_EQ(modeOf(QDir(data).filePath(name)), 0600u) << name.toStdString();
}

TEST_F(StandaloneServer, StorageLimitTakesBytesOrKMG)
{
    // The last value is a well-formed number that doesn't fit: 99999999999 times 2^30 is about
    // 1.07e20, beyond the 1.8e19 of 64 bits.
    const struct
    {
        const char *value;
        bool accepted;
    } cases[] = {{"1048576", true}, {"512K", true}, {"20m", true}, {"1G", true}, {"0", false},
                 {"-5", false},     {"1.5G", false}, {"1T", false}, {"G", false}, {"99999999999G", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
               path(QStringLiteral("data")), QStringLiteral("--storage-limit"), QString::fromLatin1(c.value)});
        if (c.accepted) {
            EXPECT_TRUE(waitUntilServing()) << server.readAllStandardError().toStdString();
            server.kill();
        }
        // One QProcess serves all cases, so each run must have ended before the next start().
        ASSERT_TRUE(waitUntilFinished());
        if (!c.accepted) {
            EXPECT_EQ(server.exitCode(), 2);
            EXPECT_TRUE(server.readAllStandardError().startsWith("folivo-backend: --storage-limit needs"));
        }
    }
}
