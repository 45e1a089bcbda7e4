/*
 * Checks the orchestrator before any conversation has run: idle, empty and wired to the
 * application state's own services when the state builds it. A second test builds one by hand to
 * see how its references behave when set twice and when their target is destroyed.
 */
#include "support/AgentStateFixture.h"

#include "app/agent/AgentHost.h"
#include "app/agent/OrchestratorService.h"
#include "app/agent/SubagentService.h"

#include <QSignalSpy>

namespace {
class OrchestratorTest : public AgentStateFixture
{
};

TEST_F(OrchestratorTest, theStateBuildsItIdleWithItsThreeCollaborators)
{
    OrchestratorService &orchestrator = *orchestratorService();

    EXPECT_TRUE(orchestrator.messages().isEmpty());
    EXPECT_FALSE(orchestrator.isThinking());
    EXPECT_EQ(orchestrator.workingState(), AgentWorkingState::idle());
    EXPECT_TRUE(orchestrator.activeSubagents().isEmpty());
    // Addresses are compared here, so an equal but separate service object would fail.
    EXPECT_EQ(orchestrator.groqService(), &groq());
    EXPECT_EQ(orchestrator.subagentService(), subagentService());
    ASSERT_NE(orchestrator.appState(), nullptr);
    EXPECT_EQ(orchestrator.appState()->object(), stateObject());
}

TEST(OrchestratorReferences, areWeakAndAnnouncedOnlyWhenTheyChange)
{
    OrchestratorService orchestrator;
    auto subagents = std::make_unique<SubagentService>();
    QSignalSpy changed(&orchestrator, &OrchestratorService::subagentServiceChanged);

    // The second call passes the same pointer, so two calls must give one signal.
    orchestrator.configure(nullptr, subagents.get(), nullptr);
    orchestrator.configure(nullptr, subagents.get(), nullptr);
    EXPECT_EQ(changed.size(), 1);

    subagents.reset();
    EXPECT_EQ(orchestrator.subagentService(), nullptr) << "the orchestrator keeps none of its collaborators alive";
}
} // namespace
