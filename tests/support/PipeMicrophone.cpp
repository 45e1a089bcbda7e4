/*
 * Runs pulseaudio as a child process and plays samples into its named pipe from a second thread.
 * The constructor returns once the daemon's socket and pipe exist or the deadline passes, so
 * started() has to be checked before feeding. The thread shares two atomic flags with the object:
 * m_feeding tells it to stop, m_fed reports that it reached the end.
 */
#include "PipeMicrophone.h"

#include "platform/WavAudio.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <chrono>

PipeMicrophone::PipeMicrophone(const QString &root)
    : m_fifo(QDir(root).filePath(QStringLiteral("mic.fifo")))
    , m_oldServer(qgetenv("PULSE_SERVER"))
{
    const QString socket = QDir(root).filePath(QStringLiteral("native"));
    QDir(root).mkpath(QStringLiteral("home"));
    // The daemon keeps its state and runtime files in the folder, away from any sound server of the user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir(root).filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root);
    m_daemon.setProcessEnvironment(environment);
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                    QStringLiteral("-L"),
                    QStringLiteral("module-pipe-source source_name=mic file=%1 format=s16le rate=%2 channels=1")
                        .arg(m_fifo)
                        .arg(WavAudio::sampleRate),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink")});
    // Changes this process only; the daemon's environment was copied earlier.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    const auto ready = [&] { return QFile::exists(socket) && QFile::exists(m_fifo); };
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired() && !ready())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_started = ready();
}

PipeMicrophone::~PipeMicrophone()
{
    // The flag comes before the join because endless silence stops by nothing else. The daemon is
    // killed after the join, since it is the reader of the pipe the thread writes to.
    m_feeding = false;
    if (m_feeder.joinable())
        m_feeder.join();
    m_daemon.kill();
    m_daemon.waitForFinished();
    qputenv("PULSE_SERVER", m_oldServer);
}

void PipeMicrophone::feed(QVector<qint16> samples)
{
    startFeeder(std::move(samples), false);
}

void PipeMicrophone::feedSilence()
{
    startFeeder(QVector<qint16>(WavAudio::sampleRate / 10, 0), true);
}

// Call it once per object: assigning to a std::thread that is still joinable terminates the
// process.
void PipeMicrophone::startFeeder(QVector<qint16> samples, bool endless)
{
    m_feeder = std::thread([this, samples = std::move(samples), endless] {
        // Opening blocks until the daemon reads the pipe.
        QFile fifo(m_fifo);
        if (!fifo.open(QIODevice::WriteOnly))
            return;
        const qsizetype tenth = WavAudio::sampleRate / 10;
        qsizetype at = 0;
        while (m_feeding && at < samples.size()) {
            // Samples have two bytes each, and the last block may be shorter: with blocks of 1600,
            // 4000 samples go out as 1600, 1600 and 800.
            fifo.write(reinterpret_cast<const char *>(samples.constData() + at),
                       std::min(tenth, samples.size() - at) * 2);
            // Without the flush a block could wait in QFile's buffer and break the pace.
            fifo.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            at += tenth;
            if (endless && at >= samples.size())
                at = 0;
        }
        // Stays false when stopped early or endless; an empty list counts as fed at once.
        m_fed = at >= samples.size();
    });
}
