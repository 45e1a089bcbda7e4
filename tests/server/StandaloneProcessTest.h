#pragma once

#include "support/RunTask.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

/// folivo-backend run as its own process (FOLIVO_BACKEND_EXECUTABLE) over folders in a throwaway one; the process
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

    /// A path in the throwaway folder.
    QString path(const QString &name) const { return QDir(m_root.path()).filePath(name); }

    void start(const QStringList &arguments)
    {
        m_output.clear();
        server.start(QStringLiteral(FOLIVO_BACKEND_EXECUTABLE), arguments);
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
