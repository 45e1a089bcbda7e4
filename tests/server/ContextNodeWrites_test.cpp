/*
 * Exercises the functions that store context nodes and memories, going through mutations and
 * queries as user_a or user_b. An accepted write is read back by listing or by path; a refused one
 * is checked by its exact error text and by what is left stored. The quota tests write first under
 * the default quotas, then set tighter ones, then make the write under test, and they depend on
 * that order. Sizes are counted in bytes, and a replacement is charged only for its growth.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

namespace {

const QString upsert = QStringLiteral("contextNodes:upsertNode");
const QString a = QStringLiteral("user_a");
const QString b = QStringLiteral("user_b");

// The title is built from the path, so for an ASCII path it adds 9 bytes plus the path's length to
// what a node takes; the byte quota cases rely on this. parentPath is passed separately so that a
// case can send a pair that does not match.
QJsonObject nodeArgs(const QString &path, const QString &parentPath, const QString &nodeType = "document",
                     const QString &content = "text")
{
    return {{"path", path},
            {"parentPath", parentPath},
            {"nodeType", nodeType},
            {"title", "Title of " + path},
            {"content", content}};
}

class ContextNodeWrites : public ModuleFunctionsTest
{
protected:
    // Keeps the order of the reply, so comparing the list checks the order too. A null text leaves
    // the query argument out, while an empty one is sent as an empty query.
    QStringList paths(const QString &user, const QString &prefix = "/", const QString &text = QString(),
                      double limit = 100)
    {
        QJsonObject args{{"pathPrefix", prefix}, {"limit", limit}};
        if (!text.isNull())
            args.insert("query", text);
        QStringList result;
        for (const QJsonValue &entry : query(user, "contextNodes:listByPrefix", args).toArray())
            result.append(entry.toObject().value("path").toString());
        return result;
    }
    // toObject() turns a result that is not an object into an empty one, so a node that is not
    // found shows up as empty fields in the expectations.
    QJsonObject node(const QString &user, const QString &path)
    {
        return query(user, "contextNodes:getByPath", {{"path", path}}).toObject();
    }
};

TEST_F(ContextNodeWrites, aNoteIsWrittenWithItsMissingAncestorsAsDirectories)
{
    mutate(a, upsert, nodeArgs("/writingStyle/deep/profile.md", "/writingStyle/deep"));
    // One write makes three nodes: the note and the two directories above it, parents listed
    // before children.
    EXPECT_EQ(paths(a), (QStringList{"/writingStyle", "/writingStyle/deep", "/writingStyle/deep/profile.md"}));
    EXPECT_EQ(node(a, "/writingStyle").value("nodeType").toString(), "directory");
    EXPECT_EQ(node(a, "/writingStyle/deep").value("parentPath").toString(), "/writingStyle");
    // The root itself is not in the listing above, yet it can be asked for its children. Only the
    // direct child comes back, not the two deeper nodes.
    const QJsonArray rootChildren =
        query(a, "contextNodes:listChildren", {{"parentPath", "/"}, {"limit", 100}}).toArray();
    ASSERT_EQ(rootChildren.size(), 1);
    EXPECT_EQ(rootChildren.first().toObject().value("path").toString(), "/writingStyle");
}

TEST_F(ContextNodeWrites, aSecondWriteReplacesTitleAndContentOfTheSameNode)
{
    const QJsonValue first = mutate(a, upsert, nodeArgs("/interests/topics.md", "/interests", "document", "one"));
    const QJsonValue second = mutate(a, upsert, nodeArgs("/interests/topics.md", "/interests", "document", "two"));
    // The mutation returns the same value both times, so the second write changed the existing
    // node and made no new one.
    EXPECT_EQ(first, second);
    EXPECT_EQ(node(a, "/interests/topics.md").value("content").toString(), "two");
    // The note and its directory /interests; the second write added neither again.
    EXPECT_EQ(paths(a).size(), 2);
}

// Both users take the same path, so this fails if a node is looked up by its path without its
// user.
TEST_F(ContextNodeWrites, usersNeitherSeeNorOverwriteEachOthersNodes)
{
    mutate(a, upsert, nodeArgs("/interests/topics.md", "/interests", "document", "a's topics"));
    mutate(b, upsert, nodeArgs("/interests/topics.md", "/interests", "document", "b's topics"));
    EXPECT_EQ(node(a, "/interests/topics.md").value("content").toString(), "a's topics");
    EXPECT_EQ(node(b, "/interests/topics.md").value("content").toString(), "b's topics");
}

struct RefusalCase
{
    // Becomes part of the test's name, so it must be unique in its table and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    const char *name;
    QJsonObject args;
    const char *message;
};

class ContextNodeRefusals : public ModuleFunctionsTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// The first write leaves two rows, /projects and /projects/active.md. The count covers the whole
// table, so it also catches ancestors that were created before a write was refused.
TEST_P(ContextNodeRefusals, writeNothing)
{
    mutate(a, upsert, nodeArgs("/projects/active.md", "/projects"));
    EXPECT_EQ(mutationError(a, upsert, GetParam().args), QString::fromUtf8(GetParam().message));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM context_nodes").toInt(), 2);
}

const char *const badPath =
    "contextNodes:upsertNode: argument \"path\" must be an absolute path without empty, \".\" or \"..\" parts";
const char *const badParent = "contextNodes:upsertNode: argument \"parentPath\" must be the parent of \"path\"";

// The length cases are one past their limits: a slash and 1024 letters make 1025 bytes, and the
// content is 1 MiB plus one byte. The dotDot case names the matching parent "/a/..", so the path
// itself has to be what is refused. The last two cases need the nodes written in the test body:
// one puts a child below a document, the other would turn /projects into a document while it still
// holds active.md.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextNodeRefusals,
    ::testing::Values(RefusalCase{"relative", nodeArgs("notes.md", "/"), badPath},
                      RefusalCase{"root", nodeArgs("/", "/"), badPath},
                      RefusalCase{"trailingSlash", nodeArgs("/notes/", "/"), badPath},
                      RefusalCase{"doubleSlash", nodeArgs("/a//b", "/a"), badPath},
                      RefusalCase{"dotDot", nodeArgs("/a/../b", "/a/.."), badPath},
                      RefusalCase{"controlCharacter", nodeArgs("/a\nb", "/"), badPath},
                      RefusalCase{"pathTooLong", nodeArgs("/" + QString(1024, u'p'), "/"),
                                  "contextNodes:upsertNode: argument \"path\" is larger than 1 KiB"},
                      RefusalCase{"contentTooLong", nodeArgs("/n.md", "/", "document", QString(1024 * 1024 + 1, u'c')),
                                  "contextNodes:upsertNode: argument \"content\" is larger than 1 MiB"},
                      RefusalCase{"wrongParent", nodeArgs("/a/b.md", "/"), badParent},
                      RefusalCase{"emptyType", nodeArgs("/a.md", "/", ""),
                                  "contextNodes:upsertNode: argument \"nodeType\" must not be empty"},
                      RefusalCase{"belowAFile", nodeArgs("/projects/active.md/x", "/projects/active.md"),
                                  "contextNodes:upsertNode: \"/projects/active.md\" is a file"},
                      RefusalCase{"fileOverADirectoryWithChildren", nodeArgs("/projects", "/"),
                                  "contextNodes:upsertNode: \"/projects\" is a directory that is not empty"}),
    [](const auto &info) { return std::string(info.param.name); });

/// One write of a quota case: a node or a memory, of user_a unless named.
struct StoredWrite
{
    QString function;
    QJsonObject args;
    // Comes last so that memoryWrite can leave it out and get user_a.
    QString user = a;
};

// Drops the last part of the path to get the parent: "/a/x.md" gives "/a", while "/x.md" gives an
// empty string, which has to become "/" to match.
StoredWrite nodeWrite(const QString &path, const QString &content, const QString &user = a)
{
    const QString parent = path.section(u'/', 0, -2);
    return {upsert, nodeArgs(path, parent.isEmpty() ? "/" : parent, "document", content), user};
}

StoredWrite memoryWrite(const QString &content)
{
    return {"userMemories:createMemory", {{"content", content}, {"type", "topic"}}};
}

struct QuotaCase
{
    const char *name;
    QList<StoredWrite> earlier; // under the default quotas
    // Limits that a case does not name keep the defaults of UserQuotas, so a case tests one limit
    // at a time.
    UserQuotas quotas;
    StoredWrite write;
    const char *message; // "(no error)" when the write goes through
};

class StorageQuotas : public ModuleFunctionsTest, public ::testing::WithParamInterface<QuotaCase>
{
protected:
    QString write(const StoredWrite &stored) { return mutationError(stored.user, stored.function, stored.args); }
    /// What user_a keeps, nodes and memories, as text.
    QString stored()
    {
        // The limit is far above what a case writes, so comparing this text before and after a
        // write misses no node or memory of user_a.
        return json(query(a, "contextNodes:listByPrefix", {{"pathPrefix", "/"}, {"limit", 1000}}))
               + json(query(a, "userMemories:getMemories", {{"limit", 1000}}));
    }
};

TEST_P(StorageQuotas, refuseWritesThatGrowPastThemAndChangeNothing)
{
    // A failed preparation ends the test here; otherwise the quota would be checked against less
    // data than the case's message counts on.
    for (const StoredWrite &earlier : GetParam().earlier)
        ASSERT_EQ(write(earlier), "(no error)");
    // Set only after the earlier writes, so that a case can start above its limit, as with 64
    // stored bytes against a limit of 10.
    core->setUserQuotas(GetParam().quotas);
    const QString before = stored();
    const QString message = QString::fromUtf8(GetParam().message);
    EXPECT_EQ(write(GetParam().write), message);
    // An accepted write does change the data, so the comparison is made for refusals only.
    if (message != "(no error)") {
        EXPECT_EQ(stored(), before);
    }
}

const QString fifty(50, u'x'); // with the title "Title of /a.md", node /a.md takes 64 bytes

// Directories count as nodes: /a/x.md stores 2, so /a/y.md makes 3, while /b/y.md also needs /b
// and would make 4. Node bytes are title plus content: /b.md takes 14 + 30 = 44, and 64 + 44 = 108
// passes at 108 but not at 100. A replacement counts by its difference: "short" brings 64 down to
// 14 + 5 = 19, accepted though still above 10. Memories count their content in UTF-8, so two "é"
// would take 4 bytes against 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageQuotas,
    ::testing::Values(
        QuotaCase{"nodeWithinTheCount",
                  {nodeWrite("/a/x.md", "x")},
                  {.contextNodes = 3},
                  nodeWrite("/a/y.md", "y"),
                  "(no error)"},
        QuotaCase{"missingAncestorsCountToo",
                  {nodeWrite("/a/x.md", "x")},
                  {.contextNodes = 3},
                  nodeWrite("/b/y.md", "y"),
                  "Storage limit reached: you have 2 of 3 context nodes, and this one needs 2 more."},
        QuotaCase{"replacingANodeAtTheCount",
                  {nodeWrite("/a/x.md", "x")},
                  {.contextNodes = 2},
                  nodeWrite("/a/x.md", "new"),
                  "(no error)"},
        QuotaCase{"anotherUsersNodesDoNotCount",
                  {nodeWrite("/x.md", "x", b)},
                  {.contextNodes = 1},
                  nodeWrite("/y.md", "y"),
                  "(no error)"},
        QuotaCase{"nodeBytesPastTheLimit",
                  {nodeWrite("/a.md", fifty)},
                  {.contextBytes = 100},
                  nodeWrite("/b.md", QString(30, u'y')),
                  "Storage limit reached: your context nodes take 64 bytes of 100 bytes, and this one needs 44 bytes "
                  "more."},
        QuotaCase{"nodeBytesUpToTheLimit",
                  {nodeWrite("/a.md", fifty)},
                  {.contextBytes = 108},
                  nodeWrite("/b.md", QString(30, u'y')),
                  "(no error)"},
        QuotaCase{"shorterReplacementOverALoweredLimit",
                  {nodeWrite("/a.md", fifty)},
                  {.contextBytes = 10},
                  nodeWrite("/a.md", "short"),
                  "(no error)"},
        QuotaCase{"longerReplacementOverALoweredLimit",
                  {nodeWrite("/a.md", fifty)},
                  {.contextBytes = 10},
                  nodeWrite("/a.md", fifty + "0123456789"),
                  "Storage limit reached: your context nodes take 64 bytes of 10 bytes, and this one needs 10 bytes "
                  "more."},
        QuotaCase{"memoryPastTheCount",
                  {memoryWrite("one"), memoryWrite("two")},
                  {.memories = 2},
                  memoryWrite("three"),
                  "Storage limit reached: you have 2 of 2 memories, and this one needs 1 more."},
        QuotaCase{"memoryBytesInUtf8",
                  {memoryWrite("\u00e9")},
                  {.memoryBytes = 3},
                  memoryWrite("\u00e9"),
                  "Storage limit reached: your memories take 2 bytes of 3 bytes, and this one needs 2 bytes more."},
        QuotaCase{"memoryBytesUpToTheLimit",
                  {memoryWrite("12345")},
                  {.memoryBytes = 10},
                  memoryWrite("67890"),
                  "(no error)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContextNodeWrites, theQueryFiltersTitleOrContentBeforeTheLimit)
{
    // Writes n00.md to n11.md, zero-padded so that they sort by number. z.md comes after all
    // twelve, so a limit of 10 applied before the filter would never reach it.
    for (int i = 0; i < 12; ++i)
        mutate(a, upsert, nodeArgs(QStringLiteral("/knowledge/n%1.md").arg(i, 2, 10, QChar(u'0')), "/knowledge"));
    mutate(a, upsert, nodeArgs("/knowledge/z.md", "/knowledge", "document", "Primary TONE: warm"));
    mutate(b, upsert, nodeArgs("/knowledge/y.md", "/knowledge", "document", "tone of b"));
    // The content holds "TONE" in capitals, so case must not matter, and b's note with the same
    // word must stay out.
    EXPECT_EQ(paths(a, "/", "tone", 10), QStringList{"/knowledge/z.md"});
    // Only the title holds this text, as the content of the numbered notes is just "text".
    EXPECT_EQ(paths(a, "/knowledge", "Title of /knowledge/n03", 10), QStringList{"/knowledge/n03.md"});
    EXPECT_EQ(paths(a, "/", QString(), 10).size(), 10);
    // An empty query filters nothing: twelve numbered notes, z.md and the directory /knowledge
    // make 14.
    EXPECT_EQ(paths(a, "/", "", 100).size(), 14);
}

} // namespace
