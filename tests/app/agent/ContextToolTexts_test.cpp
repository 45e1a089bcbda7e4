/*
 * Checks the texts that ContextToolTexts writes for context nodes, without an agent or a backend:
 * the tests build responses in memory and compare the complete strings. contextNode fills in a
 * response, and the table of NodeCase varies its optional parts, which decide the sections that
 * appear.
 */
#include "app/agent/ContextToolTexts.h"

#include "support/TestSupport.h"

namespace {
// Content that is absent and content that is empty are written differently, so the default is
// nullopt and a case passes QString() for content that is there but empty.
ContextNodeResponse contextNode(const QString &path, const QString &nodeType, const QString &title,
                                std::optional<QString> content = std::nullopt,
                                std::optional<QStringList> tags = std::nullopt)
{
    ContextNodeResponse node;
    node.path = path;
    node.nodeType = nodeType;
    node.title = title;
    node.content = std::move(content);
    // Without tags the node gets no metadata at all, which is a different input from metadata with
    // an empty list of tags.
    if (tags)
        node.metadata = ContextNodeMetadataResponse{std::nullopt, std::nullopt, std::nullopt, tags};
    return node;
}

// Built from UTF-32 because these characters lie above U+FFFF and each takes two QChars in a
// QString.
const QString folder = QString::fromUcs4(U"\U0001F4C1");
const QString page = QString::fromUcs4(U"\U0001F4C4");

TEST(ContextListing, MarksOnlyExactDirectoryNodesAsFolders)
{
    // The second node's type is "Directory" with a capital, so it gets the page sign. Newlines
    // stand between the lines and not after the last.
    const QString text = ContextToolTexts::listing(
        QStringLiteral("/"),
        {contextNode(QStringLiteral("/interests"), QStringLiteral("directory"), QStringLiteral("Interests")),
         contextNode(QStringLiteral("/Style"), QStringLiteral("Directory"), QStringLiteral("Style")),
         contextNode(QStringLiteral("/a.md"), QStringLiteral("file"), QStringLiteral("A"))});
    EXPECT_EQ(text, folder + QStringLiteral(" /interests - Interests\n") + page + QStringLiteral(" /Style - Style\n")
                        + page + QStringLiteral(" /a.md - A"));
}

TEST(ContextListing, NamesTheEmptyDirectoryAsReceived)
{
    EXPECT_EQ(ContextToolTexts::listing(QStringLiteral("/interests"), {}),
              QStringLiteral("Directory is empty: /interests"));
}

struct NodeCase
{
    const char *name;
    // nullopt stands for a path at which there is no node.
    std::optional<ContextNodeResponse> node;
    QString expected;
    // GoogleTest finds this by the type of its argument and prints the case's name on a failure
    // instead of the object's bytes.
    friend void PrintTo(const NodeCase &c, std::ostream *out) { *out << c.name; }
};

class ContextNodeText : public ::testing::TestWithParam<NodeCase>
{
};

TEST_P(ContextNodeText, IsWrittenSectionBySection)
{
    // The path is passed beside the node because a missing node has none of its own to name in
    // "Node not found: /p".
    EXPECT_EQ(ContextToolTexts::node(QStringLiteral("/p"), GetParam().node), GetParam().expected);
}

// A blank line comes before each optional section. Empty content keeps its "Content:" heading,
// whereas an empty list of tags leaves no "Tags:" line.
INSTANTIATE_TEST_SUITE_P(
    ContextRead, ContextNodeText,
    ::testing::Values(
        NodeCase{"missing", std::nullopt, QStringLiteral("Node not found: /p")},
        NodeCase{"no_content_no_tags", contextNode(QStringLiteral("/p"), QStringLiteral("file"), QStringLiteral("T")),
                 QStringLiteral("**T**\nPath: /p\nType: file")},
        NodeCase{"empty_content_keeps_its_section",
                 contextNode(QStringLiteral("/p"), QStringLiteral("file"), QStringLiteral("T"), QString()),
                 QStringLiteral("**T**\nPath: /p\nType: file\n\nContent:\n")},
        NodeCase{"empty_tags_leave_no_section",
                 contextNode(QStringLiteral("/p"), QStringLiteral("file"), QStringLiteral("T"), QStringLiteral("c"),
                             QStringList()),
                 QStringLiteral("**T**\nPath: /p\nType: file\n\nContent:\nc")},
        NodeCase{"tags_joined",
                 contextNode(QStringLiteral("/p"), QStringLiteral("file"), QStringLiteral("T"), std::nullopt,
                             QStringList{QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("**T**\nPath: /p\nType: file\n\nTags: a, b")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContextSearchText, WritesScoresWithTwoDecimalsAndNoContentForAbsentContent)
{
    // Scores are padded to two decimals, 0.9 to "0.90", and the second hit has no content, so a
    // fixed phrase takes its place.
    const QString text = ContextToolTexts::searchResults(
        QStringLiteral("q"),
        {{QStringLiteral("/a"), QStringLiteral("A"), QStringLiteral("alpha"), QStringLiteral("file"), std::nullopt,
          1.0},
         {QStringLiteral("/b"), QStringLiteral("B"), std::nullopt, QStringLiteral("file"), std::nullopt, 0.9}});
    EXPECT_EQ(text, QStringLiteral("[1.00] **A** (/a)\nalpha\n\n[0.90] **B** (/b)\nNo content"));
    EXPECT_EQ(ContextToolTexts::searchResults(QStringLiteral("q"), {}),
              QStringLiteral("No matching context found for: q"));
}

TEST(ContextRelatedText, ListsTitleAndPathPerLine)
{
    // The nodes appear in the order in which they were passed.
    EXPECT_EQ(
        ContextToolTexts::related(QStringLiteral("/p"),
                                  {contextNode(QStringLiteral("/x"), QStringLiteral("file"), QStringLiteral("X")),
                                   contextNode(QStringLiteral("/y"), QStringLiteral("file"), QStringLiteral("Y"))}),
        QStringLiteral("- **X** (/x)\n- **Y** (/y)"));
    EXPECT_EQ(ContextToolTexts::related(QStringLiteral("/p"), {}), QStringLiteral("No related nodes found for: /p"));
}
} // namespace
