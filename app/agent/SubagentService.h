#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class AgentHost;
class ConvexService;
class GroqService;

/// The kinds of subagent the sidebar agent can start.
enum class SubagentType { contextExplorer, writingAgent, quickSummarizer };

/// Every type, in declaration order.
QList<SubagentType> allSubagentTypes();
/// "context_explorer", "writing_agent" or "quick_summarizer"; also the name of the type's backend prompt.
QString rawValue(SubagentType type);
/// The type whose raw value is exactly the text; none otherwise.
std::optional<SubagentType> subagentTypeFromRawValue(const QString &text);
/// "Context Explorer", "Writing Agent" or "Quick Summarizer".
QString displayName(SubagentType type);
/// The model every request of the type's runs asks.
QString model(SubagentType type);

/// The outcome of one subagent run.
struct SubagentResult
{
    QUuid id;
    SubagentType type;
    QString task;
    QString result;
    bool success = false;
    QDateTime timestamp;
    QStringList toolsUsed;
};

/// Runs short single-purpose conversations for the sidebar agent and keeps every result by its id, so that a
/// run can be continued later. Main thread only.
class SubagentService : public QObject
{
    Q_OBJECT

public:
    explicit SubagentService(QObject *parent = nullptr);

    /// Stores the collaborators, held weakly.
    void configure(GroqService *groq, ConvexService *convex, AgentHost *host);

    /// Runs a new subagent of the type on the task and keeps its result; a failed run gives a result too.
    QCoro::Task<SubagentResult> spawn(SubagentType type, QString task, std::optional<QString> context);
    /// Runs a new subagent that continues the stored result with the id; none when no result has that id.
    QCoro::Task<std::optional<SubagentResult>> requestMoreDepth(QUuid subagentId, QString instruction);
};
