#pragma once

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

/// A `folivo-backend` process over a data folder of its own, reached at ws://127.0.0.1:port. The first start
/// takes a free port and later starts keep it, so that clients holding the address find the server again
/// after it was stopped.
class StandaloneBackend
{
public:
    explicit StandaloneBackend(QString dataDir) : m_dataDir(std::move(dataDir)) { QDir().mkpath(m_dataDir); }
    ~StandaloneBackend() { stop(); }
    StandaloneBackend(const StandaloneBackend &) = delete;
    StandaloneBackend &operator=(const StandaloneBackend &) = delete;

    /// The address the application is pointed at; valid after the first start.
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }
    /// The port it serves on; valid after the first start.
    quint16 port() const { return m_port; }

    /// A session token of the user with the verified address, signed with the data folder's key; empty when
    /// minting failed.
    QString mintToken(const QString &userId, const QString &email) const
    {
        QProcess mint;
        mint.start(executable(), {QStringLiteral("mint-token"), QStringLiteral("--data"), m_dataDir,
                                  QStringLiteral("--user"), userId, QStringLiteral("--email"), email});
        if (!mint.waitForFinished(msecs(limit)) || mint.exitStatus() != QProcess::NormalExit || mint.exitCode() != 0)
            return {};
        return QString::fromUtf8(mint.readAllStandardOutput()).trimmed();
    }

    /// Starts the server and waits until it listens; false when it stopped or did not come up in time.
    bool start()
    {
        m_process.start(executable(), {QStringLiteral("--data"), m_dataDir, QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:%1").arg(m_port)});
        QString output;
        std::optional<quint16> port;
        waitUntil(
            [&] {
                output += QString::fromUtf8(m_process.readAllStandardOutput());
                port = servingPort(output);
                return port || m_process.state() == QProcess::NotRunning;
            },
            limit);
        if (!port)
            return false;
        m_port = *port;
        return true;
    }

    /// Ends the server as a crash or a shutdown of its machine would: its clients lose the connection.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(msecs(limit))) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    static constexpr std::chrono::seconds limit{20};

    static QString executable() { return backendExecutable(); }
    static int msecs(std::chrono::milliseconds duration) { return int(duration.count()); }

    /// The port of the server's "Serving ... port N" line, once it has written it.
    static std::optional<quint16> servingPort(const QString &output)
    {
        static const QRegularExpression serving(QStringLiteral("\\[Backend\\] Serving .* port (\\d+)\\n"));
        const QRegularExpressionMatch match = serving.match(output);
        if (!match.hasMatch())
            return std::nullopt;
        return quint16(match.captured(1).toUInt());
    }

    QString m_dataDir;
    quint16 m_port = 0;
    QProcess m_process;
};
