/*
 * Pins down how a typed shell line becomes a command and how the path, glob and error text rules
 * behind the shell answer. Each parse row sets a current directory, parses one line and flattens
 * the resulting variant into a string, so that kind and arguments are compared at once. The glob
 * and directory rows call the static rules directly and need no parser. The last test ties the two
 * halves together: the parser reports a missing argument as an unknown command whose text is the
 * finished error message, and the output rule has to let that text through.
 */
#include "app/context/ContextFilesystemRules.h"
#include "app/context/ContextShellParser.h"

#include <gtest/gtest.h>

namespace {

/// One readable line per command, so that a table row names the whole expected value.
QString described(const ShellCommand &command)
{
    using namespace ShellCommands;
    const auto optional = [](const std::optional<QString> &text) { return text ? *text : QStringLiteral("<none>"); };
    // Patterns, names and unknown lines are set in brackets so that leading and trailing blanks
    // show up in a failure, as in "unknown [  \t ]".
    return std::visit(
        [&](const auto &c) -> QString {
            using T = std::decay_t<decltype(c)>;
            // The chain ends in a plain else that prints "pwd", so a new alternative in the
            // variant compiles without a branch here and is described as pwd. Give it a branch
            // before adding rows for it.
            if constexpr (std::is_same_v<T, Cd>)
                return QStringLiteral("cd ") + c.path;
            else if constexpr (std::is_same_v<T, Ls>)
                return QStringLiteral("ls ") + optional(c.path);
            else if constexpr (std::is_same_v<T, Cat>)
                return QStringLiteral("cat ") + c.path;
            else if constexpr (std::is_same_v<T, Grep>)
                return QStringLiteral("grep [") + c.pattern + QStringLiteral("] ") + optional(c.path);
            else if constexpr (std::is_same_v<T, Find>)
                return QStringLiteral("find ") + c.path + QStringLiteral(" [") + optional(c.name) + u']';
            else if constexpr (std::is_same_v<T, Unknown>)
                return QStringLiteral("unknown [") + c.command + u']';
            else
                return QStringLiteral("pwd");
        },
        command);
}

// One line to parse, the directory it is typed in, and the text that described() must give for the
// result.
struct ParseCase
{
    // Becomes part of the test's name, so it has to be unique within its table and keep to
    // letters, digits and underscores, or GoogleTest rejects the suite.
    const char *name;
    const char *directory;
    QString line;
    const char *expected;
};

class ParseLines : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseLines, giveTheCommand)
{
    ContextShellParser parser;
    // Has to come before parse(), which resolves relative paths itself: from /a/b, "../../x"
    // climbs twice and comes out as /x. A find without a path also takes this directory, while ls
    // and grep leave the path unset.
    parser.setCurrentDirectory(QString::fromUtf8(GetParam().directory));
    EXPECT_EQ(described(parser.parse(GetParam().line)), QString::fromUtf8(GetParam().expected));
}

// Only blanks split tokens, so a tab stays inside a name, and quoted parts that touch bare text
// join it: ab"c d"e is the single token "abc de". In findNameQuotesTrimmed the single quotes go
// during splitting, and the double quotes left around a.md are trimmed for -name. A lone ~ means
// the root, but ~/notes is an ordinary relative path. Unknown lines keep their outer blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLines,
    ::testing::Values(ParseCase{"emptyLine", "/", "", "unknown []"},
                      ParseCase{"blankLineKeptUntrimmed", "/", "  \t ", "unknown [  \t ]"},
                      ParseCase{"commandWordIgnoresCase", "/", "CD /Projects", "cd /Projects"},
                      ParseCase{"cdAloneIsRoot", "/a", "cd", "cd /"}, ParseCase{"cdTildeIsRoot", "/a", "cd ~", "cd /"},
                      ParseCase{"tildeSlashIsRelative", "/a", "cd ~/notes", "cd /a/~/notes"},
                      ParseCase{"dotDotTwiceThenName", "/a/b", "cd ../../x", "cd /x"},
                      ParseCase{"dotDot", "/a/b", "cd ..", "cd /a"},
                      ParseCase{"dotAndDoubleSlashes", "/a/b", "cd ./c//d/", "cd /a/b/c/d"},
                      ParseCase{"dotDotPastRoot", "/a/b", "ls ../../../..", "ls /"},
                      ParseCase{"dotDotAtRoot", "/", "ls ..", "ls /"},
                      ParseCase{"relativeAtRoot", "/", "ls x", "ls /x"}, ParseCase{"lsAlone", "/a", "ls", "ls <none>"},
                      ParseCase{"catAlone", "/", "cat", "unknown [cat: missing operand]"},
                      ParseCase{"grepAlone", "/", "grep", "unknown [grep: missing pattern]"},
                      ParseCase{"grepPatternOnly", "/interests", "grep Tone", "grep [Tone] <none>"},
                      ParseCase{"grepQuotedPatternExtraIgnored", "/", "grep 'two words' /knowledge extra",
                                "grep [two words] /knowledge"},
                      ParseCase{"findAlone", "/projects", "find", "find /projects [<none>]"},
                      ParseCase{"findWithName", "/", "find /projects -name *.md", "find /projects [*.md]"},
                      ParseCase{"findNameLast", "/", "find /projects -name", "find /projects [<none>]"},
                      ParseCase{"findNameDashIsCaseSensitive", "/", "find /p -NAME x", "find /p [<none>]"},
                      ParseCase{"findNameQuotesTrimmed", "/", "find / -name '\"a.md\"'", "find / [a.md]"},
                      ParseCase{"quotedNameWithSpace", "/knowledge", "cat 'my notes.md'", "cat /knowledge/my notes.md"},
                      ParseCase{"unclosedQuoteRunsToEnd", "/", "cat 'a b", "cat /a b"},
                      ParseCase{"touchingQuotedParts", "/", "cat ab\"c d\"e", "cat /abc de"},
                      ParseCase{"otherQuoteInsideQuotes", "/", "cat \"it's\"", "cat /it's"},
                      ParseCase{"tabBelongsToToken", "/", "cat a\tb", "cat /a\tb"},
                      ParseCase{"pwdIgnoresArguments", "/x", "pwd now", "pwd"},
                      ParseCase{"unknownKeepsLine", "/", " rm -rf / ", "unknown [ rm -rf / ]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContextShellParserTokens, runsOfSpacesAndEmptyQuotesMakeNoTokens)
{
    // Four candidates, two tokens: the run of blanks yields nothing, and neither does the quoted
    // empty string.
    EXPECT_EQ(ContextShellParser::tokenize(QStringLiteral("  a   ''  b ")), (QStringList{"a", "b"}));
}

// A file name, a pattern and whether the two match.
struct GlobCase
{
    const char *name;
    const char *fileName;
    const char *pattern;
    bool matches;
};

class Globs : public ::testing::TestWithParam<GlobCase>
{
};

TEST_P(Globs, matchAsTheShellDoes)
{
    EXPECT_EQ(ContextFilesystemRules::matchesGlob(QString::fromUtf8(GetParam().fileName),
                                                  QString::fromUtf8(GetParam().pattern)),
              GetParam().matches);
}

// A star is a wildcard only at the start or end of the pattern; elsewhere it stands for itself, so
// "a*b" matches the name "a*b" but not "ab". With both outer stars taken off, "**" leaves an empty
// text, which every name contains.
INSTANTIATE_TEST_SUITE_P(Cases, Globs,
                         ::testing::Values(GlobCase{"starMatchesAll", "x.md", "*", true},
                                           GlobCase{"starMatchesEmpty", "", "*", true},
                                           GlobCase{"suffix", "active.md", "*.md", true},
                                           GlobCase{"suffixMismatch", "active.txt", "*.md", false},
                                           GlobCase{"prefix", "active.md", "act*", true},
                                           GlobCase{"contains", "my-notes.md", "*notes*", true},
                                           GlobCase{"containsMismatch", "my-note.md", "*notes*", false},
                                           GlobCase{"exactIsCaseSensitive", "active.md", "Active.md", false},
                                           GlobCase{"exact", "active.md", "active.md", true},
                                           GlobCase{"innerStarIsLiteral", "ab", "a*b", false},
                                           GlobCase{"innerStarLiteralMatch", "a*b", "a*b", true},
                                           GlobCase{"doubleStarContainsEmpty", "x", "**", true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct KnownCase
{
    const char *name;
    const char *path;
    bool known;
};

class KnownDirectories : public ::testing::TestWithParam<KnownCase>
{
};

// The comparison runs in both directions: a path counts when it lies below a known one, as
// /projects/archive/2023 does, and also when it is merely the beginning of one, as /w is. Files
// pass too, since nothing here looks at the kind of node.
TEST_P(KnownDirectories, followThePrefixTestBothWays)
{
    EXPECT_EQ(ContextFilesystemRules::isKnownDirectory(QString::fromUtf8(GetParam().path)), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownDirectories,
                         ::testing::Values(KnownCase{"root", "/", true}, KnownCase{"topLevel", "/knowledge", true},
                                           KnownCase{"beginningOfATablePath", "/w", true},
                                           KnownCase{"belowATopLevel", "/projects/archive/2023", true},
                                           KnownCase{"aNote", "/writingStyle/tone.md", true},
                                           KnownCase{"unknown", "/nowhere", false},
                                           KnownCase{"caseMatters", "/Knowledge", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A typed line is cut to its first word for the message, so "rm -rf /" complains about rm alone.
// The two missing-argument texts are the same strings the parse table expects from the parser;
// change the wording in one place and the other must follow.
TEST(ContextShellOutputs, unknownCommandsNameTheirFirstWordAndParserErrorsPassUnchanged)
{
    EXPECT_EQ(ContextFilesystemRules::unknownCommandOutput(QStringLiteral("rm -rf /")),
              QStringLiteral("bash: rm: command not found"));
    EXPECT_EQ(ContextFilesystemRules::unknownCommandOutput(QStringLiteral("whoami")),
              QStringLiteral("bash: whoami: command not found"));
    EXPECT_EQ(ContextFilesystemRules::unknownCommandOutput(QStringLiteral("cat: missing operand")),
              QStringLiteral("cat: missing operand"));
    EXPECT_EQ(ContextFilesystemRules::unknownCommandOutput(QStringLiteral("grep: missing pattern")),
              QStringLiteral("grep: missing pattern"));
}

} // namespace
