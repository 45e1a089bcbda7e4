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
        core->database().exec(
            QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, "
                           "content, metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("n%1").arg(++m_count), user, path,
             parentPath.isValid() ? parentPath : QVariant(QMetaType::fromType<QString>()), nodeType,
             QStringLiteral("Title of ") + path, content.isValid() ? content : QVariant(QMetaType::fromType<QString>()),
             metadata.isValid() ? metadata : QVariant(QMetaType::fromType<QString>()), startMs, updatedAt});
    }

    static QStringList paths(const QJsonValue &list)
    {
        QStringList result;
        for (const QJsonValue &entry : list.toArray())
            result.append(entry.toObject().value(QStringLiteral("path")).toString());
        return result;
    }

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
    QJsonValue related(const QString &user, const QString &path, double limit = 10)
    {
        return query(user, QStringLiteral("contextSearch:findRelated"),
                     {{QStringLiteral("path"), path}, {QStringLiteral("limit"), limit}});
    }
    QJsonValue profile(const QString &user) { return query(user, QStringLiteral("contextSearch:getProfileContext")); }

    /// The tree of the context engine for user_a, and one node of user_b.
    void standardTree()
    {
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

    EXPECT_TRUE(byPath(a, QStringLiteral("/interests/missing.md")).isNull());
    EXPECT_TRUE(byPath(b, QStringLiteral("/interests/topics.md")).isNull()) << "another user's node";
}

TEST_F(ContextFunctions, OptionalFieldsAndMalformedMetadataAreLeftOut)
{
    node(a, QStringLiteral("/bare.md"), QVariant());
    node(a, QStringLiteral("/bad.md"), QVariant(), QStringLiteral("document"), QVariant(), QStringLiteral("not json"));
    node(a, QStringLiteral("/mixed.md"), QVariant(), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"sourceType":5,"tags":["ok",3],"confidence":"high","sourceId":"S"})"));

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
    node(a, QStringLiteral("/writingStyle/deeper/x.md"), QStringLiteral("/writingStyle/deeper"));

    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"))),
              (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md", "/writingStyle/vocabulary.md"}));
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle/"))),
              paths(children(a, QStringLiteral("/writingStyle"))));
    EXPECT_EQ(paths(children(a, QStringLiteral("/"))), (QStringList{"/interests", "/writingStyle"}));
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"), 2)),
              (QStringList{"/writingStyle/profile.md", "/writingStyle/tone.md"}));
    EXPECT_EQ(paths(children(a, QStringLiteral("/writingStyle"), 0)), QStringList{"/writingStyle/profile.md"});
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
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/interests/"))), (QStringList{"/interests", "/interests/topics.md"}));
    EXPECT_EQ(byPrefix(a, QStringLiteral("/")).toArray().size(), 6);
    EXPECT_EQ(paths(byPrefix(a, QStringLiteral("/"), 2)), (QStringList{"/interests", "/interests/topics.md"}));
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
    node(a, QStringLiteral("/projects/active.md"), QStringLiteral("/projects"), QStringLiteral("document"), QVariant(),
         QStringLiteral(R"({"tags":["work"]})"), startMs + 99);
    node(b, QStringLiteral("/interests/b.md"), QStringLiteral("/interests"), QStringLiteral("document"), QVariant(),
         tagsBirds, startMs + 100);

    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/topics.md"))),
              (QStringList{"/knowledge/facts.md", "/knowledge/sources.md", "/interests/current_focus.md",
                           "/interests/old.md"}));
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/topics.md"), 2)),
              (QStringList{"/knowledge/facts.md", "/knowledge/sources.md"}));
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests"))),
              (QStringList{"/interests/current_focus.md", "/interests/old.md", "/interests/topics.md"}))
        << "a directory's children";
    EXPECT_EQ(paths(related(a, QStringLiteral("/interests/new.md"))),
              (QStringList{"/interests/current_focus.md", "/interests/old.md", "/interests/topics.md"}))
        << "a path without a node still has siblings";
    EXPECT_EQ(related(a, QStringLiteral("/elsewhere/x.md")), QJsonValue(QJsonArray{}));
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
    EXPECT_TRUE(profile(a).isNull());
    core->database().exec(QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_a', '  ')"));
    EXPECT_TRUE(profile(a).isNull()) << "a blank summary is none";
}

TEST_F(ContextFunctions, ProfileContextJoinsSummaryNodesAndMemories)
{
    standardTree();
    node(a, QStringLiteral("/projects/active.md"), QStringLiteral("/projects"), QStringLiteral("document"),
         QStringLiteral("## Active\n1. Thesis\n- [ ] Garden blog\nnot a list line"));
    core->database().exec(
        QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_a', 'A birdwatcher who writes.')"));
    for (const char *topic : {"Birds", "poetry", "climate"}) {
        mutate(a, QStringLiteral("userMemories:createMemory"),
               {{QStringLiteral("content"), QLatin1String(topic)}, {QStringLiteral("type"), QStringLiteral("topic")}});
    }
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
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:listByPrefix"),
                         {{QStringLiteral("pathPrefix"), QStringLiteral("/")},
                          {QStringLiteral("limit"), 5},
                          {QStringLiteral("query"), 1}}),
              QStringLiteral("contextNodes:listByPrefix: argument \"query\" must be a string"));
    EXPECT_EQ(queryError(a, QStringLiteral("contextSearch:findRelated"),
                         {{QStringLiteral("path"), QStringLiteral("/")}, {QStringLiteral("limit"), QJsonValue::Null}}),
              QStringLiteral("contextSearch:findRelated: argument \"limit\" must be a number"));
    EXPECT_EQ(queryError(a, QStringLiteral("contextSearch:getProfileContext"), {{QStringLiteral("userId"), a}}),
              QStringLiteral("contextSearch:getProfileContext: unknown argument \"userId\""));
    EXPECT_EQ(queryError(a, QStringLiteral("contextNodes:upsertNode")),
              QStringLiteral("\"contextNodes:upsertNode\" is a mutation, not a query"));
}

TEST_F(ContextFunctions, ProfileSubscriptionFollowsMemoriesAndSummaries)
{
    standardTree();
    auto delivered = subscribe(a, QStringLiteral("contextSearch:getProfileContext"));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    mutate(a, QStringLiteral("userMemories:createMemory"),
           {{QStringLiteral("content"), QStringLiteral("poetry")}, {QStringLiteral("type"), QStringLiteral("topic")}});
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    EXPECT_EQ(delivered->values[1].toObject().value(QStringLiteral("writingTopics")),
              QJsonValue(QJsonArray{QStringLiteral("birds"), QStringLiteral("climate"), QStringLiteral("poetry")}));
}
