/*
 * Runs whole command lines through the shell service and compares the printed text, first against
 * a backend holding four nodes, then with no backend at all. The fixture starts the state, stores
 * the nodes and hands the backend to the shell before each row. A row may run several lines on the
 * same shell, because the current directory carries over from one to the next.
 */
#include "app/backend/ConvexContext.h"
#include "app/context/ContextFilesystemService.h"
#include "app/state/support/LanguageModelStateFixture.h"

#include <gtest/gtest.h>

namespace {

struct ShellCase
{
    const char *name;
    QStringList lines; // the output of the last is checked
    QString output;
};

/// The shell over the embedded backend with a few nodes of the user's tree.
class ShellOutputs : public LanguageModelStateFixture, public ::testing::WithParamInterface<ShellCase>
{
protected:
    void SetUp() override
    {
        // The base set-up and startState() come first because the upserts below dereference
        // convex.
        LanguageModelStateFixture::SetUp();
        startState(QStringLiteral("user_shell"), LlmSettings{}, AppStateOptions{});
        runTask(
            ConvexContext::upsertNode(*convex, "/projects/active.md", "/projects", "document", "Active", "- Atlas"));
        runTask(ConvexContext::upsertNode(*convex, "/projects/archive", "/projects", "directory", "Archive", ""));
        runTask(ConvexContext::upsertNode(*convex, "/projects/archive/2023.md", "/projects/archive", "document", "2023",
                                          ""));
        // The mixed line ends are deliberate input: grep must print "Intro" without the carriage
        // return, and "Tone: formal" as a line of its own.
        runTask(ConvexContext::upsertNode(*convex, "/writingStyle/tone.md", "/writingStyle", "document", "Tone",
                                          "Intro\r\nTone: formal\nClosing"));
        shell.setConvexService(convex.get());
    }

    ContextFilesystemService shell;
};

TEST_P(ShellOutputs, printWhatATerminalWould)
{
    QString output;
    // Earlier lines matter only for the directory they leave behind, since each output overwrites
    // the one before. That is how cdUnknownKeepsDirectory discards the error of "cd /nowhere" and
    // checks with pwd that /projects still holds.
    for (const QString &line : GetParam().lines)
        output = runTask(shell.run(line));
    EXPECT_EQ(output, GetParam().output);
}

// GoogleTest builds a fresh fixture for each row, so every row starts in the root. Listing
// /knowledge, which has no nodes, prints nothing instead of an error. Grep ignores case and
// searches from the root even after a cd, whereas find -name respects case: Active.md finds
// nothing although active.md exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellOutputs,
    ::testing::Values(ShellCase{"pwdAtStart", {"pwd"}, "/"},
                      ShellCase{"cdKnown", {"cd /knowledge", "pwd"}, "/knowledge"},
                      ShellCase{"cdUnknownKeepsDirectory", {"cd /projects", "cd /nowhere", "pwd"}, "/projects"},
                      ShellCase{"cdUnknownLine", {"cd /nowhere"}, "cd: /nowhere: No such file or directory"},
                      ShellCase{"lsOrderAndDirectories", {"ls /projects"}, "active.md\narchive/"},
                      ShellCase{"lsOfAFileNamesIt", {"ls /projects/active.md"}, "active.md"},
                      ShellCase{"lsOfNothingIsEmpty", {"ls /knowledge"}, ""},
                      ShellCase{"lsRelative", {"cd /projects", "ls archive"}, "2023.md"},
                      ShellCase{"catFile", {"cat /projects/active.md"}, "- Atlas"},
                      ShellCase{"catEmptyContent", {"cat /projects/archive/2023.md"}, ""},
                      ShellCase{"catDirectory", {"cat /projects"}, "cat: /projects: Is a directory"},
                      ShellCase{"catMissing", {"cat /nope.md"}, "cat: /nope.md: No such file or directory"},
                      ShellCase{"grepFromRootWhateverTheDirectory",
                                {"cd /projects", "grep tone"},
                                "/writingStyle/tone.md:Tone: formal"},
                      ShellCase{"grepMatchesLineByLine", {"grep intro"}, "/writingStyle/tone.md:Intro"},
                      ShellCase{"findParentsFirst",
                                {"find /projects"},
                                "/projects/active.md\n/projects/archive\n/projects/archive/2023.md"},
                      ShellCase{"findNameIsCaseSensitive", {"find /projects -name Active.md"}, ""},
                      ShellCase{"unknownCommand", {"rm -rf /"}, "bash: rm: command not found"},
                      ShellCase{"catAlone", {"cat"}, "cat: missing operand"}),
    [](const auto &info) { return std::string(info.param.name); });

// The reading commands each report the missing service in their own format, and ls names the
// directory it fell back to. Changing to a known directory succeeds silently, so cd does not
// depend on the backend.
TEST(ShellWithoutBackend, everyReadSaysTheServiceIsNotConfigured)
{
    ContextFilesystemService shell;
    EXPECT_EQ(runTask(shell.run("ls")), QStringLiteral("ls: cannot access '/': Service not configured"));
    EXPECT_EQ(runTask(shell.run("cat /a")), QStringLiteral("cat: /a: Service not configured"));
    EXPECT_EQ(runTask(shell.run("grep x")), QStringLiteral("grep: Service not configured"));
    EXPECT_EQ(runTask(shell.run("find /")), QStringLiteral("find: Service not configured"));
    EXPECT_EQ(runTask(shell.run("cd /projects")), QString());
}

} // namespace
