/*
 * Compares the tool definitions sent to the model with tables kept as JSON files. Each parameter
 * pairs a file with the function that builds its table, and one test body goes through both entry
 * by entry. A separate test looks at a tool without parameters, whose empty containers must keep
 * their JSON types.
 */
#include "app/agent/SubagentService.h"
#include "app/agent/TranscriptAgentTools.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace {
// An unreadable file, broken JSON and a top level that is no array all give an empty array, which
// the caller has to treat as a failure.
QJsonArray goldenTable(const QString &name)
{
    QFile file(QStringLiteral(FOLIVO_AGENT_GOLDEN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

struct ToolTableCase
{
    // Also used as the test's name suffix, so it must be unique in the suite and made of letters,
    // digits and underscores.
    const char *name;
    QString golden;
    std::function<QJsonArray()> build;
    friend void PrintTo(const ToolTableCase &c, std::ostream *out) { *out << c.name; }
};

class ToolTable : public ::testing::TestWithParam<ToolTableCase>
{
};

// The model fills arguments only from these texts, and the executors read exactly these names: every name,
// description, type, order and required list is compared with the table written out by hand.
TEST_P(ToolTable, EqualsTheGoldenTable)
{
    const QJsonArray expected = goldenTable(GetParam().golden);
    // Without this stop, a missing file and an empty built table would compare as equal.
    ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << GetParam().golden.toStdString();
    const QJsonArray built = GetParam().build();
    ASSERT_EQ(built.size(), expected.size());
    for (qsizetype i = 0; i < built.size(); ++i)
        EXPECT_EQ(built.at(i), expected.at(i))
            << "tool " << i << ": " << QJsonDocument(built.at(i).toObject()).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    AgentTools, ToolTable,
    ::testing::Values(ToolTableCase{"transcript_agent", QStringLiteral("transcript_agent_tools.json"),
                                    &TranscriptAgentTools::buildToolDefinitions},
                      ToolTableCase{"writing_subagent", QStringLiteral("writing_subagent_tools.json"),
                                    &SubagentService::writingToolDefinitions}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TranscriptToolTable, ListFoldersSendsAnEmptyPropertiesObjectAndAnEmptyRequiredList)
{
    // The index is the tool's position in the table, so it has to follow any reordering.
    const QJsonObject parameters = TranscriptAgentTools::buildToolDefinitions()
                                       .at(4)
                                       .toObject()
                                       .value(QStringLiteral("function"))
                                       .toObject()
                                       .value(QStringLiteral("parameters"))
                                       .toObject();
    // The type is checked first because toObject also gives an empty object for a missing value,
    // and the next check alone would pass.
    ASSERT_TRUE(parameters.value(QStringLiteral("properties")).isObject());
    EXPECT_TRUE(parameters.value(QStringLiteral("properties")).toObject().isEmpty());
    ASSERT_TRUE(parameters.value(QStringLiteral("required")).isArray());
    EXPECT_TRUE(parameters.value(QStringLiteral("required")).toArray().isEmpty());
}
} // namespace
