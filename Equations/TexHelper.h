#pragma once

#include "Equations/TexTypesetter.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

/// The longest the TeX helper may take for one formula; past it the helper is killed and started afresh.
inline constexpr std::chrono::milliseconds texRenderTimeLimit{5000};
/// The longest the TeX helper may take to load MathJax before it says it is ready.
inline constexpr std::chrono::milliseconds texHelperStartTimeLimit{20000};

/// How to run the TeX helper and how long to give it.
struct TexHelperSettings
{
    /// The program to start (Node.js) and its arguments (the helper script).
    QString program;
    QStringList arguments;
    std::chrono::milliseconds renderLimit = texRenderTimeLimit;
    std::chrono::milliseconds startLimit = texHelperStartTimeLimit;
};

/// Typesets TeX in a Node.js helper process running MathJax (Equations/tex-helper/tex-to-svg.js). The helper is started
/// on the first request and kept running; requests go to it one at a time, one JSON line each, and each has the
/// settings' time limit. A helper that crashes or overruns the limit is killed; its request fails and the next request
/// starts a new helper. The helper is given TeX only, never a path or a command.
class TexHelper : public TexTypesetter
{
    Q_OBJECT

public:
    /// The environment variable that names the helper script; without it the script of the source tree that the library
    /// was built from is used.
    static inline const char *const scriptVariable = "FOLIVO_TEX_HELPER_SCRIPT";

    /// The helper script: the environment variable's path, else the one of the source tree.
    static QString scriptPath();
    /// Node.js found on the PATH ("node", else "nodejs"; empty when neither is there) with the helper script.
    static TexHelperSettings defaultSettings();

    explicit TexHelper(TexHelperSettings settings = defaultSettings(), QObject *parent = nullptr);
    ~TexHelper() override;

    void typeset(const TexRequest &request) override;

    /// The helper's process id; 0 while no helper runs.
    qint64 processId() const;
    /// Whether a request is with the helper now.
    bool isTypesetting() const { return m_current.has_value(); }

private:
    struct Pending
    {
        quint64 id = 0;
        TexRequest request;
    };

    void schedulePump();
    void pump();
    void startHelper();
    void stopHelper();
    void readAnswers();
    void handleAnswer(const QByteArray &line);
    void onTimeLimit();
    void onHelperEnded(QProcess *process);
    void finishCurrent(const TexResult &result);
    void failQueued(const QString &reason);

    TexHelperSettings m_settings;
    QPointer<QProcess> m_process;
    bool m_ready = false;
    QList<Pending> m_queue;
    std::optional<Pending> m_current;
    quint64 m_nextId = 0;
    bool m_pumpScheduled = false;
    QTimer m_limit;
};
