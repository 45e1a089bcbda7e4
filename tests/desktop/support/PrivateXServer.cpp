/*
 * Picks a display number without a socket or lock file, starts Xvfb on it and probes it with real
 * connections until one succeeds. The display name is published only then, so a non-empty name
 * means that a client has already connected once.
 */
#include "tests/desktop/support/PrivateXServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <xcb/xcb.h>

namespace {
bool displayInUse(int number)
{
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
           || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number));
}

bool answers(const QByteArray &display)
{
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object must be disconnected either way.
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return ok;
}
} // namespace

PrivateXServer::PrivateXServer()
{
    // The random start, from 200 to 5199, makes it unlikely that tests running side by side pick
    // the same display.
    int number = 200 + int(QRandomGenerator::global()->bounded(5000));
    while (displayInUse(number))
        ++number;
    const QByteArray display = ":" + QByteArray::number(number);
    // -noreset: the server would otherwise start over when the probing connection closes, refusing the next.
    m_process.setProgram(QStringLiteral("Xvfb"));
    m_process.setArguments({QString::fromLatin1(display), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                            QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("800x600x24")});
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return;
    // A started process does not accept clients yet, so it is probed about every 20 ms.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (answers(display)) {
            m_display = display;
            return;
        }
        QThread::msleep(20);
    }
}

PrivateXServer::~PrivateXServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}
