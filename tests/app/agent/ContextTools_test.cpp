/*
 * Runs the context and search tools through the agent, so the answers depend on the queries behind
 * them as well as on the text formatting. ContextToolsTest writes nodes straight into the test
 * server's database and reads them back with executeTool. DocumentSearchToolTest makes documents
 * in the fixture and searches them, and queues a reply on a fake endpoint for the web search.
 */
#include "support/AgentStateFixture.h"

#include "app/backend/support/TestGateway.h"
#include "platform/DateText.h"
#include "server/ServerDatabase.h"

#include <QTimeZone>

namespace {
// Gives a token and not nullopt, so the failure it causes is that of a refused session and not of
// an absent one.
QCoro::Task<std::optional<QString>> refusedToken(QString)
{
    co_return QStringLiteral("not-a-session-token");
}

class ContextToolsTest : public AgentStateFixture
{
protected:
    /// Stores a context node of the user as the context engine would.
    void node(const QString &path, const QString &nodeType, const QString &title, const QVariant &content = {},
              const QVariant &metadata = {})
    {
        // The parent is the path up to its last slash. In "/interests/birds" that slash is at 10,
        // which gives "/interests"; in "/interests" it is at 0, where left would return an empty
        // text, so the parent is set to "/".
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        // Content or metadata that wasn't given is passed as a null string, which differs from the
        // empty text a test can pass. Values in braces are evaluated from left to right, so ++at
        // comes before at and both times of a node are equal.
        server->core().database().exec(
            QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, "
                           "metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {Uuid::text(Uuid::random()), userId, path, parent, nodeType, title,
             content.isValid() ? content : QVariant(QMetaType::fromType<QString>()),
             metadata.isValid() ? metadata : QVariant(QMetaType::fromType<QString>()), ++at, at});
    }
    QString tool(const QString &name, const QJsonObject &arguments)
    {
        return runTask(agent().executeTool(name, arguments));
    }
    // Rises by one with each node, which gives the nodes distinct times without reading the clock.
    double at = 1000;
};

TEST_F(ContextToolsTest, theContextToolsAnswerFromTheUsersNodes)
{
    node(QStringLiteral("/interests"), QStringLiteral("directory"), QStringLiteral("Interests"));
    // The capital D keeps this node from counting as a directory, so the listing below shows it
    // with the page sign.
    node(QStringLiteral("/interests/birds"), QStringLiteral("Directory"), QStringLiteral("Birds"));
    node(QStringLiteral("/interests/music.md"), QStringLiteral("file"), QStringLiteral("Music"), QStringLiteral("Folk"),
         R"({"tags":["nature"]})");
    node(QStringLiteral("/interests/topics.md"), QStringLiteral("file"), QStringLiteral("Topics"), QStringLiteral(""),
         R"({"tags":["nature","poetry"]})");

    const QString folder = QString::fromUcs4(U"\U0001F4C1");
    const QString page = QString::fromUcs4(U"\U0001F4C4");
    // Only direct children are listed: the three nodes under /interests don't appear here.
    EXPECT_EQ(tool(QStringLiteral("context_list"), {{QStringLiteral("path"), QStringLiteral("/")}}),
              folder + QStringLiteral(" /interests - Interests"));
    EXPECT_EQ(tool(QStringLiteral("context_list"), {{QStringLiteral("path"), QStringLiteral("/interests")}}),
              page + QStringLiteral(" /interests/birds - Birds\n") + page
                  + QStringLiteral(" /interests/music.md - Music\n") + page
                  + QStringLiteral(" /interests/topics.md - Topics"));
    // A path without a node lists as an empty directory, while context_read reports the node as
    // not found.
    EXPECT_EQ(tool(QStringLiteral("context_list"), {{QStringLiteral("path"), QStringLiteral("/projects")}}),
              QStringLiteral("Directory is empty: /projects"));
    // Three newlines come before "Tags:": one ends the heading, the stored content adds nothing,
    // and two set the next section apart.
    EXPECT_EQ(
        tool(QStringLiteral("context_read"), {{QStringLiteral("path"), QStringLiteral("/interests/topics.md")}}),
        QStringLiteral("**Topics**\nPath: /interests/topics.md\nType: file\n\nContent:\n\n\nTags: nature, poetry"));
    EXPECT_EQ(tool(QStringLiteral("context_read"), {{QStringLiteral("path"), QStringLiteral("/nothing")}}),
              QStringLiteral("Node not found: /nothing"));
    // Topics shares the tag "nature" with Music and comes first; Birds has no tags but the same
    // parent. The node that was asked about isn't in its own list.
    EXPECT_EQ(
        tool(QStringLiteral("context_related"), {{QStringLiteral("path"), QStringLiteral("/interests/music.md")}}),
        QStringLiteral("- **Topics** (/interests/topics.md)\n- **Birds** (/interests/birds)"));
}

// The backend lists at most ten nodes under the scope; only those are searched, and the hits are scored down from 1.
TEST_F(ContextToolsTest, contextSearchFindsMatchesBeyondTheFirstTenNodesOfTheScope)
{
    // Twelve nodes, n00 to n11, of which the six even ones mention birds. The numbers are padded
    // to two digits so that the paths sort in numeric order, with n10 after n09.
    for (int i = 0; i < 12; ++i)
        node(QStringLiteral("/notes/n%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("file"),
             QStringLiteral("Note %1").arg(i), i % 2 == 0 ? QStringLiteral("about birds") : QStringLiteral("other"));

    // The query is in capitals and the content is not, so a match must ignore case.
    const QString hits = tool(QStringLiteral("context_search"), {{QStringLiteral("query"), QStringLiteral("BIRDS")}});

    const QStringList blocks = hits.split(QStringLiteral("\n\n"));
    // The backend filters by the query before its limit of ten, so the match in the eleventh node is found.
    ASSERT_EQ(blocks.size(), 6) << hits.toStdString();
    EXPECT_EQ(blocks.at(0), QStringLiteral("[1.00] **Note 0** (/notes/n00)\nabout birds"));
    // The score follows the place among the hits and not among the nodes: Note 2 is the third node
    // but the second hit, so it gets 0.90. Each hit is 0.10 below the one before, down to 0.50 for
    // the sixth.
    EXPECT_EQ(blocks.at(1), QStringLiteral("[0.90] **Note 2** (/notes/n02)\nabout birds"));
    EXPECT_EQ(blocks.at(5), QStringLiteral("[0.50] **Note 10** (/notes/n10)\nabout birds"));
    EXPECT_EQ(tool(QStringLiteral("context_search"), {{QStringLiteral("query"), QStringLiteral("birds")},
                                                      {QStringLiteral("scope"), QStringLiteral("/x")}}),
              QStringLiteral("No matching context found for: birds"));
}

TEST_F(ContextToolsTest, aFailedReadIsTheToolsErrorWithTheFailuresDescription)
{
    // The source is replaced before the clients are reset, so that they start again with the
    // refused token.
    SignInClient::shared().setTokenSource(refusedToken);
    resetGatewayClients(*convex);

    const QString answer = tool(QStringLiteral("context_read"), {{QStringLiteral("path"), QStringLiteral("/a")}});

    // Only the opening is fixed, together with the fact that some description follows it; the
    // wording of the failure is left open.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Error reading context: "))) << answer.toStdString();
    EXPECT_GT(answer.size(), QStringLiteral("Error reading context: ").size());
}

class DocumentSearchToolTest : public AgentStateFixture
{
protected:
    QString search(const QJsonObject &arguments)
    {
        return runTask(agent().executeTool(QStringLiteral("search_documents"), arguments));
    }
    // Times are given in UTC so that they name the same instant in whichever time zone the test
    // runs.
    static QDateTime utc(int year, int month, int day, int hour)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
    }
};

TEST_F(DocumentSearchToolTest, listsTheHitsWithTheirFolderDateAndSnippet)
{
    Document *plan = document(QStringLiteral("Plan"), QStringLiteral("The plan for birds"));
    plan->setUpdatedAt(utc(2026, 1, 19, 23));

    const QString found = search({{QStringLiteral("query"), QStringLiteral("birds")}});

    // Everything up to the snippet is compared exactly. The snippet itself need only contain the
    // phrase, so where it is cut is left open.
    const QString head = QStringLiteral("Found 1 document(s):\n\n- **Plan** (ID: ") + Uuid::text(plan->id())
                         + QStringLiteral(")\n  Folder: /\n  Updated: ") + DateText::listing(plan->updatedAt())
                         + QStringLiteral("\n  Snippet: ");
    EXPECT_TRUE(found.startsWith(head)) << found.toStdString();
    EXPECT_TRUE(found.mid(head.size()).contains(QStringLiteral("plan for birds"))) << found.toStdString();
}

TEST_F(DocumentSearchToolTest, appliesTheLimitAndOnlyWellFormedDayBounds)
{
    // With Late these make 23 documents, more than the 20 that a search without a limit returns.
    for (int i = 0; i < 22; ++i)
        document(QStringLiteral("Doc %1").arg(i), QStringLiteral("text"));
    Document *late = document(QStringLiteral("Late"), QStringLiteral("text"));
    // One hour before 20 January in UTC, while the other documents are dated the 25th, so a bound
    // on the 20th separates Late from the rest.
    late->setUpdatedAt(utc(2026, 1, 19, 23));
    for (Document *document : documents()) {
        if (document != late)
            document->setUpdatedAt(utc(2026, 1, 25, 12));
    }

    EXPECT_TRUE(search({}).startsWith(QStringLiteral("Found 20 document(s):")));
    EXPECT_TRUE(
        search({{QStringLiteral("limit"), QStringLiteral("3")}}).startsWith(QStringLiteral("Found 20 document(s):")))
        << "a limit sent as text counts as absent";
    EXPECT_TRUE(search({{QStringLiteral("limit"), 3}}).startsWith(QStringLiteral("Found 3 document(s):")));
    // Zero and negative limits are taken as given and yield nothing; they don't fall back to 20.
    EXPECT_EQ(search({{QStringLiteral("limit"), 0}}), QStringLiteral("No documents found matching your criteria."));
    EXPECT_EQ(search({{QStringLiteral("limit"), -4}}), QStringLiteral("No documents found matching your criteria."));
    // The title matches Late alone, in spite of its capital, so the answer turns on the date: had
    // the malformed bound been applied as 20 January, nothing would be found.
    EXPECT_TRUE(search({{QStringLiteral("title_contains"), QStringLiteral("late")},
                        {QStringLiteral("modified_after"), QStringLiteral("20/01/2026")}})
                    .startsWith(QStringLiteral("Found 1 document(s):")))
        << "a date written otherwise sets no bound";
    EXPECT_EQ(search({{QStringLiteral("title_contains"), QStringLiteral("late")},
                      {QStringLiteral("modified_after"), QStringLiteral("2026-01-20")}}),
              QStringLiteral("No documents found matching your criteria."));
    EXPECT_TRUE(search({{QStringLiteral("modified_before"), QStringLiteral("2026-01-20")}})
                    .startsWith(QStringLiteral("Found 1 document(s):\n\n- **Late**")));
}

TEST_F(DocumentSearchToolTest, webSearchWithoutAQueryAsksTheBackendNothing)
{
    // A number counts as no query. The check after it shows that the tool answered without sending
    // a request.
    EXPECT_EQ(runTask(agent().executeTool(QStringLiteral("web_search"), {{QStringLiteral("query"), 3}})),
              QStringLiteral("Error: Missing query parameter"));
    EXPECT_TRUE(endpoint.requests().isEmpty());
    // The reply is queued before the call, so that it is ready when the request arrives.
    endpoint.enqueue(
        FakeChatEndpoint::status(200, R"({"results":[{"title":"T","url":"https://e.com","content":"S"}]})"));
    EXPECT_EQ(runTask(agent().executeTool(QStringLiteral("web_search"),
                                          {{QStringLiteral("query"), QStringLiteral("gulls")}})),
              QStringLiteral("Web Search Results for: \"gulls\"\n\n1. T\nhttps://e.com\nS"));
}
} // namespace
