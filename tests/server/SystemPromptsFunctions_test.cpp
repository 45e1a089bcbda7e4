/*
 * Checks the systemPrompts:getActivePrompt query and the prompts that a new backend stores for it.
 * The tests read through the query like a client, and go to the system_prompts table directly to
 * count rows, add a version or switch prompts off. Two of them destroy core and build it again
 * over the same data folder, to see what seeding does with rows that are already there.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

class SystemPromptsFunctions : public ModuleFunctionsTest
{
protected:
    // Gives JSON null when no active prompt has the name. toObject() turns that into an empty
    // object, so callers can test for isEmpty().
    QJsonValue prompt(const QString &name, const QString &user = QStringLiteral("user_a"))
    {
        return query(user, QStringLiteral("systemPrompts:getActivePrompt"), {{QStringLiteral("name"), name}});
    }
    // Counts every row, active or not and of any version, so a second seeding would show even if
    // the query still served the old prompt.
    int rows() { return scalar(QStringLiteral("SELECT COUNT(*) FROM system_prompts")).toInt(); }
};

TEST_F(SystemPromptsFunctions, EveryPromptTheApplicationAsksForIsSeeded)
{
    for (const char *name :
         {"folivo_agent", "autonomous_agent", "context_explorer", "writing_agent", "quick_summarizer"}) {
        const QJsonObject record = prompt(QLatin1String(name)).toObject();
        // Stops at a missing prompt, since each check below would then fail too and hide the
        // cause.
        ASSERT_FALSE(record.isEmpty()) << name;
        EXPECT_EQ(record.value(QStringLiteral("_id")).toString().size(), 32) << name;
        EXPECT_EQ(record.value(QStringLiteral("name")).toString(), QLatin1String(name));
        EXPECT_GT(record.value(QStringLiteral("prompt")).toString().size(), 200) << name;
        EXPECT_EQ(record.value(QStringLiteral("version")), QJsonValue(1.0)) << name;
        EXPECT_EQ(record.value(QStringLiteral("isActive")), QJsonValue(true)) << name;
        EXPECT_TRUE(record.value(QStringLiteral("description")).isString()) << name;
        // Both times are the fixture clock's starting time, so a prompt carries the time of its
        // seeding.
        EXPECT_EQ(record.value(QStringLiteral("createdAt")), QJsonValue(startMs)) << name;
        EXPECT_EQ(record.value(QStringLiteral("updatedAt")), QJsonValue(startMs)) << name;
        // Together with the checks above this fixes the exact set of fields: a ninth one in the
        // reply would fail here.
        EXPECT_EQ(record.size(), 8) << name;
    }
    EXPECT_EQ(prompt(QStringLiteral("folivo_agent"), QStringLiteral("user_b")), prompt(QStringLiteral("folivo_agent")))
        << "prompts are the same for every user";
}

TEST_F(SystemPromptsFunctions, PromptsKeepTheMarkersTheApplicationRelieson)
{
    const QString agent = prompt(QStringLiteral("folivo_agent")).toObject().value(QStringLiteral("prompt")).toString();
    EXPECT_TRUE(agent.startsWith(QStringLiteral("You are Folivo Agent")));
    // contains() heeds case, so a marker must stand in the prompt exactly as written here.
    // Rewording a prompt means keeping these strings.
    for (const char *marker :
         {"YOUR ROLE:", "SUBAGENT ORCHESTRATION:", "CURRENT FOCUSED DOCUMENT", "ACTIVE DOCUMENT CONTENT",
          "ATTACHED FILES:", "Referenced Documents", "Original snippet not found", "korvex-table", "korvex-chart",
          "korvex-image", "context_explorer", "writing_agent", "quick_summarizer", "apply_edit",
          "replace_entire_document", "document_id", "/writingStyle/profile.md", "/interests/topics.md"})
        EXPECT_TRUE(agent.contains(QLatin1String(marker))) << marker;

    const QString autonomous =
        prompt(QStringLiteral("autonomous_agent")).toObject().value(QStringLiteral("prompt")).toString();
    for (const char *marker : {"CRITICAL RULES:", "CONTENT GENERATION AUTHORITY:", "DOCUMENT CREATION GUIDELINES:",
                               "FOLDER ORGANIZATION:", "FULL AUTONOMY MODE:", "STEP 1: DETECT CONTENT TYPE",
                               "STEP 2: ACT BASED ON CONTENT TYPE", "GENERAL RULES:", "CURRENT CONTEXT", "document_id"})
        EXPECT_TRUE(autonomous.contains(QLatin1String(marker))) << marker;

    const QString explorer =
        prompt(QStringLiteral("context_explorer")).toObject().value(QStringLiteral("prompt")).toString();
    for (const char *marker :
         {"cd", "ls", "cat", "pwd", "grep", "find", "first line", "found", "path", "content", "confidence", "summary"})
        EXPECT_TRUE(explorer.contains(QLatin1String(marker))) << marker;
}

TEST_F(SystemPromptsFunctions, UnknownNameGivesNull)
{
    EXPECT_TRUE(prompt(QStringLiteral("no_such_prompt")).isNull());
    // An empty name still counts as a given argument, so the answer is null and not the "missing
    // argument" refusal.
    EXPECT_TRUE(prompt(QString()).isNull());
}

TEST_F(SystemPromptsFunctions, SeedingDoesNotDuplicateOnRestart)
{
    const int seeded = rows();
    EXPECT_EQ(seeded, 5);
    const QString id = prompt(QStringLiteral("writing_agent")).toObject().value(QStringLiteral("_id")).toString();
    // Destroyed before the new one is built. Assigning directly would construct the second core
    // while the first still had the same data folder open.
    core.reset();
    // Moves the time on by a minute, so a prompt seeded again would have a createdAt of startMs +
    // 60000 and fail the last check.
    clock.advance(60'000);
    core = std::make_unique<BackendCore>(dataDir());
    EXPECT_EQ(rows(), seeded);
    const QJsonObject record = prompt(QStringLiteral("writing_agent")).toObject();
    // The same _id shows that the row was kept, and not deleted and seeded anew with the row count
    // unchanged.
    EXPECT_EQ(record.value(QStringLiteral("_id")).toString(), id);
    EXPECT_EQ(record.value(QStringLiteral("createdAt")), QJsonValue(startMs));
}

TEST_F(SystemPromptsFunctions, TheActivePromptOfTheHighestVersionIsServed)
{
    // Sets no description. The reply expected below therefore has seven fields instead of eight: a
    // column without a value is left out, not sent as null.
    core->database().exec(QStringLiteral("INSERT INTO system_prompts (_id, name, prompt, version, isActive, createdAt, "
                                         "updatedAt) VALUES ('p2', 'writing_agent', 'Version two', 2, 1, 5, 6)"));
    EXPECT_EQ(prompt(QStringLiteral("writing_agent")),
              QJsonValue(QJsonObject{{QStringLiteral("_id"), QStringLiteral("p2")},
                                     {QStringLiteral("name"), QStringLiteral("writing_agent")},
                                     {QStringLiteral("prompt"), QStringLiteral("Version two")},
                                     {QStringLiteral("version"), 2.0},
                                     {QStringLiteral("isActive"), true},
                                     {QStringLiteral("createdAt"), 5.0},
                                     {QStringLiteral("updatedAt"), 6.0}}));

    // With version 2 inactive the highest active version is the seeded 1, so the query falls back
    // to it.
    core->database().exec(QStringLiteral("UPDATE system_prompts SET isActive = 0 WHERE _id = 'p2'"));
    EXPECT_EQ(prompt(QStringLiteral("writing_agent")).toObject().value(QStringLiteral("version")), QJsonValue(1.0));

    // Now no version of this name is active, and the query gives null as it does for an unknown
    // name.
    core->database().exec(QStringLiteral("UPDATE system_prompts SET isActive = 0 WHERE name = 'writing_agent'"));
    EXPECT_TRUE(prompt(QStringLiteral("writing_agent")).isNull());
    core.reset();
    core = std::make_unique<BackendCore>(dataDir());
    EXPECT_TRUE(prompt(QStringLiteral("writing_agent")).isNull()) << "seeding does not reactivate a prompt";
}

TEST_F(SystemPromptsFunctions, GetActivePromptChecksItsArguments)
{
    EXPECT_EQ(queryError(QStringLiteral("user_a"), QStringLiteral("systemPrompts:getActivePrompt")),
              QStringLiteral("systemPrompts:getActivePrompt: missing argument \"name\""));
    // The name is valid, so the refusal can only come from the extra argument: unknown ones are
    // refused, not ignored.
    EXPECT_EQ(queryError(QStringLiteral("user_a"), QStringLiteral("systemPrompts:getActivePrompt"),
                         {{QStringLiteral("name"), QStringLiteral("folivo_agent")}, {QStringLiteral("version"), 1}}),
              QStringLiteral("systemPrompts:getActivePrompt: unknown argument \"version\""));
    // The arguments are correct, which leaves the wrong kind of call as the only reason to refuse.
    EXPECT_EQ(errorOf([&] {
                  mutate(QStringLiteral("user_a"), QStringLiteral("systemPrompts:getActivePrompt"),
                         {{QStringLiteral("name"), QStringLiteral("folivo_agent")}});
              }),
              QStringLiteral("\"systemPrompts:getActivePrompt\" is a query, not a mutation"));
}
