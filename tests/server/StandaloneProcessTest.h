#pragma once

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

/// folivo-backend run as its own process (backendExecutable()) over folders in a throwaway one; the process
/// is killed when the test ends.
class StandaloneProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }

    /// A port that nothing listens on at the moment.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    /// A path in the throwaway folder.
    QString path(const QString &name) const { return QDir(m_root.path()).filePath(name); }

    /// The server's data folder, in the throwaway one.
    QString data() const { return path(QStringLiteral("data")); }

    /// A session token of the user (e-mail user@example.com), minted over the data folder before the server runs.
    QString mintToken(const QString &user)
    {
        QDir().mkpath(data());
        QProcess mint;
        mint.start(backendExecutable(),
                   {"mint-token", "--data", data(), "--user", user, "--email", user + "@example.com"});
        EXPECT_TRUE(mint.waitForFinished(20'000));
        return QString::fromUtf8(mint.readAllStandardOutput()).trimmed();
    }

    void start(const QStringList &arguments)
    {
        m_output.clear();
        server.start(backendExecutable(), arguments);
        ASSERT_TRUE(server.waitForStarted());
    }

    /// Waits until the server says it serves; false when it ended instead.
    bool waitUntilServing()
    {
        return waitUntil([&] {
            m_output += server.readAllStandardOutput();
            return m_output.contains("Serving") || server.state() == QProcess::NotRunning;
        }, std::chrono::seconds(20)) && m_output.contains("Serving");
    }

    QProcess server;

private:
    QTemporaryDir m_root;
    QByteArray m_output;
};
