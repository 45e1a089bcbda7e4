#include "app/agent/AgentToolTable.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
QByteArray golden(const QString &name)
{
    QFile file(QStringLiteral(FOLIVO_AGENT_GOLDEN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing golden file " + name.toUtf8() + '>';
    return file.readAll();
}

// The table is what the model reads to choose tools and fill their arguments: every name, description, type,
// enum order and required list, and the absent "required" of search_documents, are held in the golden file.
TEST(AgentToolTable, isTheFourteenToolsAsTheModelMustReceiveThem)
{
    EXPECT_EQ(QJsonDocument(agentToolDefinitions()).toJson(QJsonDocument::Indented).toStdString(),
              golden(QStringLiteral("agent-tools.json")).toStdString());
}
} // namespace
