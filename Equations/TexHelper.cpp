/*
 * Queues TeX requests and feeds them one at a time to a child process, one JSON line each way.
 * typeset() only queues and schedules pump(), which starts the process when there is none, waits
 * for its ready line, then sends the head of the queue as m_current. An answer, the time limit or
 * the end of the process settles the current request through finishCurrent() and pumps again, so
 * the queue keeps moving. The single timer m_limit serves both the start and the request, which
 * works because no request is out while the process is starting.
 */
#include "Equations/TexHelper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <utility>

namespace {
/// How long a killed helper is given to be reaped, so that it never lingers as a zombie.
constexpr int reapMilliseconds = 1000;

QByteArray requestLine(quint64 id, const TexRequest &request)
{
    const QJsonObject object{{QStringLiteral("id"), double(id)},
                             {QStringLiteral("tex"), request.tex},
                             {QStringLiteral("display"), request.display}};
    // Compact JSON escapes line breaks inside the TeX, so the newline added here is the only one
    // and marks the end of the request.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString findNode()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    return node.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nodejs")) : node;
}
} // namespace

QString TexHelper::scriptPath()
{
    const QString fromEnvironment = qEnvironmentVariable(scriptVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // An installed program finds the script in its install's share folder, one in the build tree in the sources.
    const QFileInfo installed(QCoreApplication::applicationDirPath()
                              + QStringLiteral("/../share/folivo/tex-helper/tex-to-svg.js"));
    return installed.isFile() ? installed.absoluteFilePath() : QStringLiteral(FOLIVO_TEX_HELPER_SCRIPT);
}

TexHelperSettings TexHelper::defaultSettings()
{
    TexHelperSettings settings;
    settings.program = findNode();
    settings.arguments = {scriptPath()};
    return settings;
}

TexHelper::TexHelper(TexHelperSettings settings, QObject *parent)
    : TexTypesetter(parent)
    , m_settings(std::move(settings))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &TexHelper::onTimeLimit);
}

TexHelper::~TexHelper()
{
    // Done here, while the members still exist; as a mere child, the process would be destroyed
    // only after they are gone.
    stopHelper();
}

void TexHelper::typeset(const TexRequest &request)
{
    // Ids start at 1 and only grow, so the -1 that handleAnswer() reads for a missing id matches
    // no request.
    m_queue.append({++m_nextId, request});
    schedulePump();
}

qint64 TexHelper::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Requests are sent from the event loop, so that finished() is never emitted inside typeset().
void TexHelper::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before pumping, so that a request made by a slot during pump() can schedule
            // the next one. Until then, further typeset() calls share this one pump.
            m_pumpScheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

void TexHelper::pump()
{
    if (m_current || m_queue.isEmpty())
        return;
    if (!m_process) {
        startHelper();
        return;
    }
    if (!m_ready)
        return;
    // The limit runs from the moment of sending, so time spent waiting in the queue does not count
    // against a request.
    m_current = m_queue.takeFirst();
    m_process->write(requestLine(m_current->id, m_current->request));
    m_limit.start(m_settings.renderLimit);
}

void TexHelper::startHelper()
{
    if (m_settings.program.isEmpty()) {
        failQueued(QStringLiteral("Node.js was not found, so TeX cannot be typeset."));
        return;
    }
    QProcess *process = new QProcess(this);
    // Set before start(), because a failed start may be reported from inside that call and
    // onHelperEnded() ignores any process other than m_process.
    m_process = process;
    m_ready = false;
    process->setProgram(m_settings.program);
    process->setArguments(m_settings.arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, &TexHelper::readAnswers);
    connect(process, &QProcess::finished, this, [this, process] { onHelperEnded(process); });
    // A process that fails to start emits no finished(), so this error needs its own path; after a
    // crash finished() does come, and handling it here too would be redundant.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onHelperEnded(process);
    });
    // Started before the process, so that a start failing at once finds the timer running and
    // stops it; the other way round it would go on with no process.
    m_limit.start(m_settings.startLimit);
    process->start();
}

void TexHelper::stopHelper()
{
    m_limit.stop();
    m_ready = false;
    if (!m_process)
        return;
    // The member is cleared and the signals are cut before the kill, since waitForFinished() can
    // emit finished() and would lead back into onHelperEnded().
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(reapMilliseconds);
    }
    // Later, since this may run inside one of the process's own signals.
    process->deleteLater();
}

void TexHelper::readAnswers()
{
    // An answer may arrive in pieces; a line without its newline stays in the process's buffer
    // until the next signal.
    while (m_process && m_process->canReadLine())
        handleAnswer(m_process->readLine());
}

void TexHelper::handleAnswer(const QByteArray &line)
{
    // A line that is not a JSON object gives an empty one, which is neither ready nor carries an
    // id, and is dropped below.
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    if (answer.value(QStringLiteral("ready")).toBool()) {
        m_ready = true;
        m_limit.stop();
        pump();
        return;
    }
    // Answers to requests that were already given up on (after a time limit) are not for the current one.
    if (!m_current || answer.value(QStringLiteral("id")).toDouble(-1) != double(m_current->id))
        return;
    m_limit.stop();
    const QJsonValue svg = answer.value(QStringLiteral("svg"));
    if (svg.isString())
        finishCurrent({TexResult::Outcome::typeset, svg.toString()});
    else
        finishCurrent({TexResult::Outcome::texError, answer.value(QStringLiteral("error")).toString()});
    pump();
}

void TexHelper::onTimeLimit()
{
    // stopHelper() leaves m_current alone, so it still tells which limit ran out. During a request
    // only that request fails, and pump() starts a new helper for the rest; during the start the
    // whole queue fails.
    stopHelper();
    if (m_current) {
        finishCurrent({TexResult::Outcome::failed,
                       QStringLiteral("Typesetting took longer than %1 ms.").arg(m_settings.renderLimit.count())});
        pump();
    } else {
        failQueued(QStringLiteral("The TeX helper did not start within %1 ms.").arg(m_settings.startLimit.count()));
    }
}

void TexHelper::onHelperEnded(QProcess *process)
{
    if (process != m_process)
        return;
    // Read first, because stopHelper() resets m_ready. A helper that ends while ready and idle
    // fails nothing; the next pump() starts another.
    const bool wasReady = m_ready;
    stopHelper();
    if (m_current) {
        finishCurrent({TexResult::Outcome::failed, QStringLiteral("The TeX helper stopped while typesetting.")});
        pump();
    } else if (!wasReady) {
        // It never got going; starting it again for the same queue would fail the same way.
        failQueued(QStringLiteral("The TeX helper could not be started."));
    }
}

void TexHelper::finishCurrent(const TexResult &result)
{
    // Copied and cleared before the signal, so that slots see no request in progress and the
    // request they receive outlives the reset.
    const TexRequest request = m_current->request;
    m_current.reset();
    Q_EMIT finished(request, result);
}

void TexHelper::failQueued(const QString &reason)
{
    // The queue is emptied before the first signal, so a request made by a slot joins the new
    // queue instead of failing with this one or disturbing the loop.
    const QList<Pending> failed = std::exchange(m_queue, {});
    for (const Pending &pending : failed)
        Q_EMIT finished(pending.request, {TexResult::Outcome::failed, reason});
}
