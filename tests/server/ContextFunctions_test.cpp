/*
 * Checks the backend's contextNodes and contextSearch functions: what they return for a path, a
 * directory, a prefix or a user's profile, how they reject arguments, and when their subscriptions
 * deliver again. Most tests put rows straight into the database, which allows null and malformed
 * fields and gives exact update times, and then compare the JSON of a query. Writes made through
 * the functions are used where subscriptions or the update time have to follow. A second user's
 * nodes stand beside the first's throughout, so an answer that mixes users fails.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

class ContextFunctions : public ModuleFunctionsTest
{
protected:
    /// Inserts a node directly, so that parentPath and content may be null.
    void node(const QString &user, const QString &path, const QVariant &parentPath,
              const QString &nodeType = QStringLiteral("document"), const QVariant &content = QVariant(),
              const QVariant &metadata = QVariant(), double updatedAt = startMs)
    {
        // An argument left invalid is bound as a null string and stored as NULL. Ids count up from
        // n1 within a test, across users, and the title is derived from the path. Being plain SQL,
        // the insert does not by itself make a subscription deliver, which some tests depend on.
        core->database().exec(
            QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, "
                           "content, metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("n%1").arg(++m_count), user, path,
             parentPath.isValid() ? parentPath : QVariant(QMetaType::fromType<QString>()), nodeType,
             QStringLiteral("Title of ") + path, content.isValid() ? content : QVariant(QMetaType::fromType<QString>()),
             metadata.isValid() ? metadata : QVariant(QMetaType::fromType<QString>()), startMs, updatedAt});
    }

    // Keeps the order of the answer, so comparisons check the ranking too. An answer that is no
    // array gives an empty list, so tests that care about an empty array compare the value itself.
    static QStringList paths(const QJsonValue &list)
    {
        QStringList result;
        for (const QJsonValue &entry : list.toArray())
            result.append(entry.toObject().value(QStringLiteral("path")).toString());
        return result;
    }

    // The function requires a limit, so the helper always sends one. The default lies well above
    // the number of nodes in these tests and cuts nothing off.
    QJsonValue children(const QString &user, const QString &parent, double limit = 100)
    {
        return query(user, QStringLiteral("contextNodes:listChildren"),
                     {{QStringLiteral("parentPath"), parent}, {QStringLiteral("limit"), limit}});
    }
    QJsonValue byPath(const QString &user, const QString &path)
    {
        return query(user, QStringLiteral("contextNodes:getByPath"), {{QStringLiteral("path"), path}});
    }
    QJsonValue byPrefix(const QString &user, const QString &prefix, double limit = 100)
    {
        return query(user, QStringLiteral("contextNodes:listByPrefix"),
                     {{QStringLiteral("pathPrefix"), prefix}, {QStringLiteral("limit"), limit}});
    }
    // Sends just a path and a limit. The path does not have to belong to a node, and some tests
    // ask about one that does not exist.
    QJsonValue related(const QString &user, const QString &path, double limit = 10)
    {
        return query(user, QStringLiteral("contextSearch:findRelated"),
                     {{QStringLiteral("path"), path}, {QStringLiteral("limit"), limit}});
    }
    QJsonValue profile(const QString &user) { return query(user, QStringLiteral("contextSearch:getProfileContext")); }
    /// Writes a document node through the function, as the application does.
    void upsert(const QString &user, const QString &path, const QString &parentPath, const QString &content)
    {
        // Unlike node(), this goes through the mutation: the time comes from the test's clock and
        // the user's subscriptions follow. The title is the last segment of the path, so
        // /interests/b.md is titled b.md. No metadata is sent.
        mutate(user, QStringLiteral("contextNodes:upsertNode"),
               {{QStringLiteral("path"), path},
                {QStringLiteral("parentPath"), parentPath},
                {QStringLiteral("nodeType"), QStringLiteral("document")},
                {QStringLiteral("title"), path.section(u'/', -1)},
                {QStringLiteral("content"), content}});
    }

    /// The tree of the context engine for user_a, and one node of user_b.
    void standardTree()
    {
        // Six nodes for user_a. /interestsOld/x.md has a name that starts like /interests and no
        // node for its directory, so it catches a prefix compared as mere text. The node of user_b
        // shares its path with one of user_a and catches answers that ignore the user.
        node(a, QStringLiteral("/writingStyle"), QStringLiteral("/"), QStringLiteral("directory"));
        node(a, QStringLiteral("/writingStyle/profile.md"), QStringLiteral("/writingStyle"), QStringLiteral("document"),
             QStringLiteral("## Writing Style Analysis"));
        node(a, QStringLiteral("/writingStyle/tone.md"), QStringLiteral("/writingStyle"), QStringLiteral("document"),
             QStringLiteral("Primary tone: warm"));
        node(a, QStringLiteral("/interests"), QStringLiteral("/"), QStringLiteral("directory"));
        node(a, QStringLiteral("/interests/topics.md"), QStringLiteral("/interests"), QStringLiteral("document"),
             QStringLiteral("## Recent Topics\n\n- birds\n- climate"));
        node(a, QStringLiteral("/interestsOld/x.md"), QStringLiteral("/interestsOld"));
        node(b, QStringLiteral("/interests/topics.md"), QStringLiteral("/interests"), QStringLiteral("document"),
             QStringLiteral("- secret"));
    }

    const QString a = QStringLiteral("user_a");
    const QString b = QStringLiteral("user_b");

private:
    int m_count = 0;
};

TEST_F(ContextFunctions, GetByPathReturnsANodeShapedAsContextNodeResponseOrNull)
{
    // The metadata has a key, extra, that is not part of the response and has to be missing from
    // the expected record. The update time differs from the creation time, so that swapping the
    // two would show.
    node(a, QStringLiteral("/interests/topics.md"), QStringLiteral("/interests"), QStringLiteral("document"),
         QStringLiteral("- birds"),
         QStringLiteral(
             R"({"sourceType":"document","sourceId":"S1","confidence":0.7,"tags":["Nature","Birds"],"extra":1})"),
         startMs + 5);
    QJsonObject record = byPath(a, QStringLiteral("/interests/topics.md")).toObject();
    EXPECT_EQ(record, (QJsonObject{{QStringLiteral("_id"), QStringLiteral("n1")},
                                   {QStringLiteral("userId"), a},
                                   {QStringLiteral("path"), QStringLiteral("/interests/topics.md")},
                                   {QStringLiteral("nodeType"), QStringLiteral("document")},
                                   {QStringLiteral("title"), QStringLiteral("Title of /interests/topics.md")},
                                   {QStringLiteral("content"), QStringLiteral("- birds")},
                                   {QStringLiteral("metadata"),
                                    QJsonObject{{QStringLiteral("sourceType"), QStringLiteral("document")},
                                                {QStringLiteral("sourceId"), QStringLiteral("S1")},
                                                {QStringLiteral("confidence"), 0.7},
                                                {QStringLiteral("tags"),
                                                 QJsonArray{QStringLiteral("Nature"), QStringLiteral("Birds")}}}},
                                   {QStringLiteral("parentPath"), QStringLiteral("/interests")},
                                   {QStringLiteral("createdAt"), startMs},
                                   {QStringLiteral("updatedAt"), startMs + 5}}))
        << json(record).toStdString();

    // A path without a node gives null and not an error, and a node of another user looks just the
    // same as a missing one.
    EXPECT_TRUE(byPath(a, QStringLiteral("/interests/missing.md")).isNull());
    EXPECT_TRUE(byPath(b, QStringLiteral("/interests/topics.md")).isNull()) << "another user's node";
}

TEST_F(ContextFunctions, OptionalFieldsAndMalformedMetadataAreLeftOut)
{
    node(a, QStringLiteral("/bare.md"), QVariant());
    node(a, QStringLiteral("/bad.md"), QVariant(), QStringLiteral("document"), QVariant(), QStringLiteral("not json"));
    // Three of the four fields have a wrong type: a number as sourceType, a number among the tags
    // and a text as confidence. Each is dropped by itself, so the valid sourceId remains.
    node(a, QStringLiteral("/mixed.md"), QVariant(), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"sourceType":5,"tags":["ok",3],"confidence":"high","sourceId":"S"})"));

    // Fields that are NULL in the row have to be absent from the record, not present with a null
    // value.
    const QJsonObject bare = byPath(a, QStringLiteral("/bare.md")).toObject();
    for (const char *key : {"content", "metadata", "parentPath"})
        EXPECT_FALSE(bare.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(byPath(a, QStringLiteral("/bad.md")).toObject().contains(QStringLiteral("metadata")));
    EXPECT_EQ(byPath(a, QStringLiteral("/mixed.md")).toObject().value(QStringLiteral("metadata")),
              QJsonValue(QJsonObject{{QStringLiteral("sourceId"), QStringLiteral("S")}}))
        << "values of the wrong type would make the whole answer undecodable";
}

TEST_F(ContextFunctions, ListChildrenListsTheDirectChildrenInPathOrder)
{
    standardTree();
    node(a, QStringLiteral("/writingStyle/vocabulary.md"), QVariant()); // no parentPath: its path's parent counts
    // Lies two levels below /writingStyle, so it must not be listed among the direct children.
    node(a, QStringLiteral("/writingStyle/deeper/x.md"), QStringLiteral("/writingStyle/deeper"));

    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"))),
              (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md", "/writingStyle/vocabulary.md"}));
    // A trailing slash on the parent makes no difference.
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle/"))),
              paths(children(a, QStringLiteral("/writingStyle"))));
    // The root lists the two directories that have nodes. /interestsOld does not appear, because
    // it exists merely as part of a path.
    EXPECT_EQ(paths(children(a, QStringLiteral("/"))), (QStringList{"/interests", "/writingStyle"}));
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"), 2)),
              (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md"}));
    // A limit of 0 still returns one entry: it is raised to 1 and does not mean none or unlimited.
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"), 0)), QStringList{"/writingStyle/profile.md"});
    // Compared as a value, because an unknown directory has to give an empty array and not null.
    EXPECT_EQ(children(a, QStringLiteral("/nothing")), QJsonValue(QJsonArray{}));
    EXPECT_EQ(paths(children(b, QStringLiteral("/interests"))), QStringList{"/interests/topics.md"});
    EXPECT_EQ(
        children(b, QStringLiteral("/interests")).toArray()[0].toObject().value(QStringLiteral("userId")).toString(),
        b);
}

TEST_F(ContextFunctions, ListByPrefixTakesTheNodeAndEverythingBelowIt)
{
    standardTree();
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/interests"))), (QStringList{"/interests", "/interests/topics.md"}))
        << "/interestsOld is not below /interests";
    // The trailing slash does not exclude the directory's own node: the prefix stands for the node
    // and what lies below it.
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/interests/"))), (QStringList{"/interests", "/interests/topics.md"}));
    // These are the six nodes that standardTree() makes for user_a. The seventh belongs to user_b.
    EXPECT_EQ(byPrefix(a, QStringLiteral("/")).toArray().size(), 6);
    // The limit applies to the list in path order. The slash sorts before the O, so
    // /interests/topics.md comes ahead of /interestsOld/x.md.
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/"), 2)), (QStringList{"/interests", "/interests/topics.md"}));
    // A prefix that names a single document gives that document alone.
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/writingStyle/tone.md"))), QStringList{"/writingStyle/tone.md"});
    EXPECT_EQ(paths(byPrefix(b, QStringLiteral("/"))), QStringList{"/interests/topics.md"});
    EXPECT_EQ(byPrefix(a, QStringLiteral("/knowledge")), QJsonValue(QJsonArray{}));
}

TEST_F(ContextFunctions, FindRelatedRanksSharedTagsThenNeighboursExcludingTheNodeItself)
{
    const QString tagsBirds = QStringLiteral(R"({"tags":["birds","nature"]})");
    node(a, QStringLiteral("/interests"), QStringLiteral("/"), QStringLiteral("directory"));
    node(a, QStringLiteral("/interests/topics.md"), QStringLiteral("/interests"), QStringLiteral("document"),
         QVariant(), tagsBirds, startMs);
    node(a, QStringLiteral("/interests/current_focus.md"), QStringLiteral("/interests"), QStringLiteral("document"),
         QVariant(), QVariant(), startMs + 10);
    node(a, QStringLiteral("/interests/old.md"), QStringLiteral("/interests"), QStringLiteral("document"), QVariant(),
         QVariant(), startMs + 1);
    node(a, QStringLiteral("/knowledge/facts.md"), QStringLiteral("/knowledge"), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"tags":["Birds","Nature"]})"), startMs);
    node(a, QStringLiteral("/knowledge/sources.md"), QStringLiteral("/knowledge"), QStringLiteral("document"),
         QVariant(), QStringLiteral(R"({"tags":["birds"]})"), startMs + 50);
    // The newest of user_a's nodes, but with no tag in common and in another directory. A ranking
    // by time alone would put it first, yet it must not appear.
    node(a, QStringLiteral("/projects/active.md"), QStringLiteral("/projects"), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"tags":["work"]})"), startMs + 99);
    // Has the same tags, the same directory and the latest time of them all, so it would rank high
    // if nodes of other users were considered.
    node(b, QStringLiteral("/interests/b.md"), QStringLiteral("/interests"), QStringLiteral("document"), QVariant(),
         tagsBirds, startMs + 100);

    // facts.md shares two tags regardless of letter case, so it precedes sources.md, which shares
    // one although it is newer. Then come the siblings, newest first: current_focus.md at +10
    // before old.md at +1. The parent directory is not listed.
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/topics.md"))),
              (QStringList{"/knowledge/facts.md", "/knowledge/sources.md", "/interests/current_focus.md",
                           "/interests/old.md"}));
    // The limit cuts the ranked list, so the two best remain and not the first two found.
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/topics.md"), 2)),
              (QStringList{"/knowledge/facts.md", "/knowledge/sources.md"}));
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests"))),
              (QStringList{"/interests/current_focus.md", "/interests/old.md", "/interests/topics.md"}))
        << "a directory's children";
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/new.md"))),
              (QStringList{"/interests/current_focus.md", "/interests/old.md", "/interests/topics.md"}))
        << "a path without a node still has siblings";
    EXPECT_EQ(related(a, QStringLiteral("/elsewhere/x.md")), QJsonValue(QJsonArray{}));
    // user_b has no node at this path either. His own sibling is found, and none of the nodes
    // user_a has in the same directory.
    EXPECT_EQ(paths(related(b, QStringLiteral("/interests/topics.md"))), QStringList{"/interests/b.md"});
}

TEST_F(ContextFunctions, ProfileContextIsNullWithoutSummaryOrProfileNodes)
{
    EXPECT_TRUE(profile(a).isNull());
    mutate(a, QStringLiteral("userMemories:createMemory"),
           {{QStringLiteral("content"), QStringLiteral("birds")}, {QStringLiteral("type"), QStringLiteral("topic")}});
    EXPECT_TRUE(profile(a).isNull()) << "memories alone are the application's own fallback";
    node(a, QStringLiteral("/writingStyle/profile.md"), QStringLiteral("/writingStyle"), QStringLiteral("document"),
         QStringLiteral("## Writing Style Analysis"));
    // The topic memory and the profile node together still give null. The same node does appear as
    // profileNode in the next test, where a summary exists.
    EXPECT_TRUE(profile(a).isNull());
    core->database().exec(QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_a', '  ')"));
    EXPECT_TRUE(profile(a).isNull()) << "a blank summary is none";
}

TEST_F(ContextFunctions, ProfileContextJoinsSummaryNodesAndMemories)
{
    standardTree();
    // Holds the kinds of line the projects are read from. The numbered line and the open checkbox
    // give Thesis and Garden blog without their markers, while the heading and the plain line give
    // nothing.
    node(a, QStringLiteral("/projects/active.md"), QStringLiteral("/projects"), QStringLiteral("document"),
         QStringLiteral("## Active\n1. Thesis\n- [ ] Garden blog\nnot a list line"));
    core->database().exec(
        QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_a', 'A birdwatcher who writes.')"));
    // Birds and climate repeat topics of the node, one of them in another letter case. Each topic
    // may appear once, in lower case, so poetry is the one addition.
    for (const char *topic : {"Birds", "poetry", "climate"}) {
        mutate(a, QStringLiteral("userMemories:createMemory"),
               {{QStringLiteral("content"), QLatin1String(topic)}, {QStringLiteral("type"), QStringLiteral("topic")}});
    }
    // Five memories, of which the newest three follow the node's two projects: 4, 3 and 2.
    // Projects 1 and 0 fall off the end.
    for (int i = 0; i < 5; ++i) {
        mutate(a, QStringLiteral("userMemories:createMemory"),
               {{QStringLiteral("content"), QStringLiteral("Project %1").arg(i)},
                {QStringLiteral("type"), QStringLiteral("project")}});
    }

    EXPECT_EQ(profile(a),
              QJsonValue(QJsonObject{
                  {QStringLiteral("summary"), QStringLiteral("A birdwatcher who writes.")},
                  {QStringLiteral("writingTopics"),
                   QJsonArray{QStringLiteral("birds"), QStringLiteral("climate"), QStringLiteral("poetry")}},
                  {QStringLiteral("activeProjects"),
                   QJsonArray{QStringLiteral("Thesis"), QStringLiteral("Garden blog"), QStringLiteral("Project 4"),
                              QStringLiteral("Project 3"), QStringLiteral("Project 2")}},
                  {QStringLiteral("profileNode"), QStringLiteral("## Writing Style Analysis")}}))
        << json(profile(a)).toStdString();

    // A part with nothing to show is left out of the object. One list line in topics.md is enough
    // for user_b to get a context, without a summary or a profile node.
    EXPECT_EQ(profile(b),
              QJsonValue(QJsonObject{{QStringLiteral("writingTopics"), QJsonArray{QStringLiteral("secret")}}}));
    EXPECT_TRUE(profile(QStringLiteral("user_c")).isNull());
}

TEST_F(ContextFunctions, FunctionsCheckTheirArguments)
{
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:listChildren"),
                         {{QStringLiteral("parentPath"), QStringLiteral("/")}}),
              QStringLiteral("contextNodes:listChildren: missing argument \"limit\""));
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:getByPath"), {{QStringLiteral("path"), 1}}),
              QStringLiteral("contextNodes:getByPath: argument \"path\" must be a string"));
    // The argument query is optional, as byPrefix() calls without it, but when it is given its
    // type is checked like that of the others.
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:listByPrefix"),
                         {{QStringLiteral("pathPrefix"), QStringLiteral("/")},
                          {QStringLiteral("limit"), 5},
                          {QStringLiteral("query"), 1}}),
              QStringLiteral("contextNodes:listByPrefix: argument \"query\" must be a string"));
    // An explicit null is not treated as a missing argument: the message complains about the type.
    EXPECT_EQ(queryError(a, QStringLiteral("contextSearch:findRelated"),
                         {{QStringLiteral("path"), QStringLiteral("/")}, {QStringLiteral("limit"), QJsonValue::Null}}),
              QStringLiteral("contextSearch:findRelated: argument \"limit\" must be a number"));
    // The user comes from the caller's identity. An argument that tries to name one is refused as
    // unknown and not silently ignored.
    EXPECT_EQ(queryError(a, QStringLiteral("contextSearch:getProfileContext"), {{QStringLiteral("userId"), a}}),
              QStringLiteral("contextSearch:getProfileContext: unknown argument \"userId\""));
    // No arguments are passed and yet none is reported missing, so the kind of the function is
    // checked before its arguments.
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:upsertNode")),
              QStringLiteral("\"contextNodes:upsertNode\" is a mutation, not a query"));
}

TEST_F(ContextFunctions, ProfileSubscriptionFollowsMemoriesAndSummaries)
{
    standardTree();
    auto delivered = subscribe(a, QStringLiteral("contextSearch:getProfileContext"));
    // The first value has to be there before the write. Otherwise the memory could already be part
    // of it and a second delivery might not come.
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    mutate(a, QStringLiteral("userMemories:createMemory"),
           {{QStringLiteral("content"), QStringLiteral("poetry")}, {QStringLiteral("type"), QStringLiteral("topic")}});
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    // The new memory joins the two topics that come from the node in the standard tree.
    EXPECT_EQ(delivered->values[1].toObject().value(QStringLiteral("writingTopics")),
              QJsonValue(QJsonArray{QStringLiteral("birds"), QStringLiteral("climate"), QStringLiteral("poetry")}));
}

TEST_F(ContextFunctions, FindRelatedReadsTagsSourcesAndParentsAsTheNodesRecordThem)
{
    // One row of the table: a second node beside /a/self.md, and whether findRelated is to list
    // it.
    struct Case
    {
        // Printed with a failed expectation through SCOPED_TRACE, since the cases share one test.
        const char *what;
        QString path;
        QVariant parentPath;
        QVariant metadata;
        bool related;
    };
    // An invalid variant, which node() stores as NULL.
    const QVariant none;
    // The two usual places for the second node. Under /z it shares no directory with /a/self.md,
    // so a tag or a source has to connect them. Under /a the parent alone does.
    const QString elsewhere = QStringLiteral("/z/other.md");
    const QString sibling = QStringLiteral("/a/other.md");
    // The malformed entries check that bad metadata counts as having no tags and does not make the
    // query fail. A list with one wrong entry is dropped as a whole, although birds is in it.
    const QList<Case> cases = {
        {"a tag with other spaces and letter case", elsewhere, "/z", R"({"tags":["  BIRDS\t"]})", true},
        {"the same source", elsewhere, "/z", R"({"sourceId":"S1"})", true},
        {"another source and tag", elsewhere, "/z", R"({"sourceId":"S2","tags":["fish"]})", false},
        {"a tag list with a number is no tags", elsewhere, "/z", R"({"tags":["birds",3]})", false},
        {"tags that are no list", elsewhere, "/z", R"({"tags":"birds"})", false},
        {"a blank tag", elsewhere, "/z", R"({"tags":[" "]})", false},
        {"malformed metadata", elsewhere, "/z", "{\"tags\":[\"birds\"", false},
        {"metadata that is no object", elsewhere, "/z", R"([{"tags":["birds"]}])", false},
        {"a parentPath with a trailing slash", sibling, "/a/", none, true},
        {"no parentPath: the path's parent", sibling, none, none, true},
        {"the parentPath, not the path, decides", QStringLiteral("/b/other.md"), "/a", none, true},
        {"a child, by its path", QStringLiteral("/a/self.md/child.md"), none, none, true},
        {"the parent is no neighbour", QStringLiteral("/a"), "/", none, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case has a user of its own, user_0 and so on, so the nodes of earlier cases cannot
        // turn up in later answers.
        const QString user = QStringLiteral("user_%1").arg(i);
        // The tags have a capital letter and surrounding spaces on this side too, so both sides
        // have to be normalised before they are compared.
        node(user, QStringLiteral("/a/self.md"), QStringLiteral("/a"), QStringLiteral("document"), QVariant(),
             QStringLiteral(R"({"sourceId":"S1","tags":["Birds"," nature "]})"));
        node(user, c.path, c.parentPath, QStringLiteral("document"), QVariant(), c.metadata);
        // The user has just these two nodes, so the answer is either the other path or empty. The
        // node itself must not be listed.
        EXPECT_EQ(paths(related(user, QStringLiteral("/a/self.md"))), c.related ? QStringList{c.path} : QStringList());
    }
}

TEST_F(ContextFunctions, FindRelatedFollowsChangesMadeToTheNodes)
{
    node(a, QStringLiteral("/a/self.md"), QStringLiteral("/a"), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"tags":["birds"]})"));
    node(a, QStringLiteral("/z/other.md"), QStringLiteral("/z"), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"tags":["birds"]})"));
    // Runs plain SQL on the backend's own database, past the functions. The next query has to
    // reflect the change even so.
    const auto change = [&](const QString &sql) { core->database().exec(sql); };
    const auto relatedPaths = [&] { return paths(related(a, QStringLiteral("/a/self.md"))); };
    // The starting point has to hold, or the empty lists expected below would prove nothing.
    ASSERT_EQ(relatedPaths(), QStringList{"/z/other.md"});

    change(QStringLiteral(R"(UPDATE context_nodes SET metadata = '{"tags":["fish"]}' WHERE path = '/z/other.md')"));
    EXPECT_EQ(relatedPaths(), QStringList());
    // Tags and path change in one statement, so the node has to be found by its new tag and
    // reported under its new path.
    change(QStringLiteral(R"(UPDATE context_nodes SET metadata = '{"tags":["BIRDS"]}', path = '/z/moved.md')"
                          " WHERE path = '/z/other.md'"));
    EXPECT_EQ(relatedPaths(), QStringList{"/z/moved.md"});
    change(QStringLiteral(R"(UPDATE context_nodes SET metadata = NULL WHERE path = '/a/self.md')"));
    EXPECT_EQ(relatedPaths(), QStringList()) << "the node's own tags changed";
    change(QStringLiteral(R"(UPDATE context_nodes SET metadata = '{"tags":["birds"]}' WHERE path = '/a/self.md')"));
    // The node asked about has its tag back by now, so the empty answer is due to the deletion and
    // not to missing tags.
    change(QStringLiteral("DELETE FROM context_nodes WHERE path = '/z/moved.md'"));
    EXPECT_EQ(relatedPaths(), QStringList());

    // A write through the function keeps the metadata it does not touch, and the node moves up by its update.
    node(a, QStringLiteral("/a/older.md"), QStringLiteral("/a"), QStringLiteral("document"), QVariant(), QVariant(),
         startMs + 5);
    node(a, QStringLiteral("/a/newer.md"), QStringLiteral("/a"), QStringLiteral("document"), QVariant(), QVariant(),
         startMs + 9);
    EXPECT_EQ(relatedPaths(), (QStringList{"/a/newer.md", "/a/older.md"}));
    // The clock moves before the write, so the update time that the function records lies after
    // that of newer.md and the order of the siblings turns round.
    clock.advance(1000);
    upsert(a, QStringLiteral("/a/older.md"), QStringLiteral("/a"), QStringLiteral("new text"));
    EXPECT_EQ(relatedPaths(), (QStringList{"/a/older.md", "/a/newer.md"}));
    EXPECT_EQ(related(a, QStringLiteral("/a/self.md")).toArray()[0].toObject().value(QStringLiteral("content")),
              QStringLiteral("new text"));
}

TEST_F(ContextFunctions, AnotherUsersWritesLeaveTheseSubscriptionsAlone)
{
    standardTree();
    // Both users subscribe with the same path and limit, so nothing but the identity keeps their
    // subscriptions apart.
    const QJsonObject args{{QStringLiteral("path"), QStringLiteral("/interests/topics.md")},
                           {QStringLiteral("limit"), 10}};
    auto ofA = subscribe(a, QStringLiteral("contextSearch:findRelated"), args);
    auto profileOfA = subscribe(a, QStringLiteral("contextSearch:getProfileContext"));
    auto ofB = subscribe(b, QStringLiteral("contextSearch:findRelated"), args);
    // The first values have to be delivered before the hidden rows go in, or they might already
    // contain them.
    ASSERT_TRUE(waitUntil([&] { return ofA->values.size() == 1 && profileOfA->values.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return ofB->values.size() == 1; }));

    // Written behind the backend's back: only an evaluation of user_a's subscriptions would show these.
    node(a, QStringLiteral("/interests/unseen.md"), QStringLiteral("/interests"));
    core->database().exec(QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_a', 'Unseen')"));
    upsert(b, QStringLiteral("/interests/b.md"), QStringLiteral("/interests"), QStringLiteral("b"));
    mutate(b, QStringLiteral("userMemories:createMemory"),
           {{QStringLiteral("content"), QStringLiteral("fish")}, {QStringLiteral("type"), QStringLiteral("topic")}});
    // The write of user_b's node adds a sibling to his answer. His memory does not concern
    // findRelated.
    ASSERT_TRUE(waitUntil([&] { return ofB->values.size() == 2; })) << "the writer's own subscription follows";
    EXPECT_EQ(paths(ofB->values.last()), QStringList{"/interests/b.md"});
    // Lets work that is still due run its course. Without this, the counts below could be right
    // merely because an evaluation had not happened yet.
    settle();
    EXPECT_EQ(ofA->values.size(), 1);
    EXPECT_EQ(profileOfA->values.size(), 1);

    // A write of user_a's own brings the evaluation that was not due before. The summary in it
    // shows that the hidden row would have been noticed if his profile had been evaluated earlier.
    mutate(a, QStringLiteral("userMemories:createMemory"),
           {{QStringLiteral("content"), QStringLiteral("owls")}, {QStringLiteral("type"), QStringLiteral("topic")}});
    ASSERT_TRUE(waitUntil([&] { return profileOfA->values.size() == 2; }));
    EXPECT_EQ(profileOfA->values.last().toObject().value(QStringLiteral("summary")), QStringLiteral("Unseen"));
}

TEST_F(ContextFunctions, AnotherUsersCallIsServedBetweenTheEvaluationsOfOneUsersSubscriptions)
{
    standardTree();
    // Each subscription delivers twice, once at the start and once after the write, so the counter
    // goes from 0 to 8 and then to 16.
    constexpr int subscriptions = 8;
    // Held by shared ownership, with a copy in each callback, because the subscriptions belong to
    // the core and not to this function.
    auto updates = std::make_shared<int>(0);
    // Set when the other user's call is served, to the number of values that had gone out by then.
    // It stays empty if the call does not run.
    std::optional<int> updatesWhenServed;
    const auto serveAnotherUser = [&] {
        updatesWhenServed = *updates;
        EXPECT_TRUE(byPath(b, QStringLiteral("/interests/topics.md")).isObject());
    };
    const auto identity = std::make_shared<const Identity>(identityOf(a));
    for (int i = 0; i < subscriptions; ++i) {
        // The limits run from 1 to 8, so no two subscriptions have the same arguments. The
        // callback posts the other user's call at the ninth value, the first after the write.
        // Queued, it runs as an event of its own and not inside the delivery.
        core->subscribe(
            identity, QStringLiteral("contextSearch:findRelated"),
            {{QStringLiteral("path"), QStringLiteral("/interests/topics.md")}, {QStringLiteral("limit"), i + 1}},
            [&, updates](const SubscriptionUpdate &) {
                // The other user's call arrives while the first of the new values goes out.
                if (++*updates == subscriptions + 1)
                    QMetaObject::invokeMethod(core.get(), serveAnotherUser, Qt::QueuedConnection);
            },
            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    }
    ASSERT_TRUE(waitUntil([&] { return *updates == subscriptions; }));
    settle(); // every subscription is due again at once after the write
    // With no time budget a round of evaluations gives way to the event loop as early as it can.
    // Otherwise all eight might fit into one round, and the queued call would have to wait for
    // them.
    core->setEvaluationRoundBudget(std::chrono::milliseconds(0));

    clock.advance(1000);
    // The new node is a sibling of the path the subscriptions ask about and fits even into a limit
    // of 1, so the answer changes for all eight and each delivers again.
    upsert(a, QStringLiteral("/interests/new.md"), QStringLiteral("/interests"),
           QStringLiteral("first of the siblings now"));
    ASSERT_TRUE(waitUntil([&] { return *updates == 2 * subscriptions; }));
    ASSERT_TRUE(waitUntil([&] { return updatesWhenServed.has_value(); }));
    // A count of 16 would mean that the call ran after the last evaluation. A smaller one shows
    // that it came between them.
    EXPECT_LT(*updatesWhenServed, 2 * subscriptions) << "user_b waited for every evaluation of user_a";
}
