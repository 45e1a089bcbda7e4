#include "SharingFixture.h"

// documents:updateSharedContent with a base version and a title: a send made on an older text never overwrites
// it, a retry of the stored text changes nothing, and a send without a base version is refused.

namespace {
const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString bobEmail = QStringLiteral("bob@example.com");
const QString changedElsewhere = QStringLiteral("Document changed elsewhere");
const QString missingBase = QStringLiteral("documents:updateSharedContent: missing argument \"baseVersion\"");

struct SendCase
{
    const char *name;
    QString content;
    std::optional<double> baseVersion;
    std::optional<QString> title;
    QString error;         // empty when the send is taken
    double storedVersion;  // after the send; the document starts as "Hello" titled "Draft" at version 3
    QString storedContent;
    QString storedTitle;
};

class SharedContentSendTest : public SharingTest, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(SharedContentSendTest, StoresOnlyTextsMadeOnTheStoredVersion)
{
    const SendCase &row = GetParam();
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    QJsonObject args{{QStringLiteral("documentId"), doc}, {QStringLiteral("content"), row.content}};
    if (row.baseVersion)
        args.insert(QStringLiteral("baseVersion"), *row.baseVersion);
    if (row.title)
        args.insert(QStringLiteral("title"), *row.title);
    clock.advance(1000);

    if (row.error.isEmpty())
        EXPECT_EQ(mutate(bob, QStringLiteral("documents:updateSharedContent"), args), row.storedVersion);
    else
        EXPECT_EQ(mutationError(bob, QStringLiteral("documents:updateSharedContent"), args), row.error);

    EXPECT_EQ(query(alice, QStringLiteral("documents:getDocumentContent"), onDocument(doc)),
              (QJsonObject{{QStringLiteral("content"), row.storedContent},
                           {QStringLiteral("version"), row.storedVersion},
                           {QStringLiteral("updatedAt"),
                            row.storedVersion > 3 ? startMs + 1000 : startMs - 500}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM documents WHERE swiftDataId = ?"), {doc}), row.storedTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedContentSendTest,
    ::testing::Values(
        SendCase{"nominal_made_on_the_stored_version", "Hello all", 3.0, std::nullopt, {}, 4, "Hello all", "Draft"},
        SendCase{"nominal_title_sent_with_the_text", "Hello all", 3.0, QStringLiteral("Plan"), {}, 4, "Hello all",
                 "Plan"},
        SendCase{"robustness_without_base_version", "Hello all", std::nullopt, QStringLiteral("Plan"), missingBase,
                 3, "Hello", "Draft"},
        SendCase{"robustness_without_base_version_same_text", "Hello", std::nullopt, QStringLiteral("Plan"),
                 missingBase, 3, "Hello", "Draft"},
        SendCase{"robustness_made_on_an_older_version", "Hello all", 2.0, QStringLiteral("Plan"), changedElsewhere, 3,
                 "Hello", "Draft"},
        SendCase{"robustness_made_on_a_version_not_stored_yet", "Hello all", 4.0, std::nullopt, changedElsewhere, 3,
                 "Hello", "Draft"},
        SendCase{"robustness_retry_of_the_stored_text_keeps_the_version", "Hello", 2.0, std::nullopt, {}, 3, "Hello",
                 "Draft"},
        SendCase{"robustness_same_text_on_the_stored_version_keeps_it", "Hello", 3.0, QStringLiteral("Plan"), {}, 3,
                 "Hello", "Plan"},
        SendCase{"robustness_base_version_not_whole", "Hello all", 2.5, std::nullopt,
                 QStringLiteral("documents:updateSharedContent: argument \"baseVersion\" must be a whole number"), 3,
                 "Hello", "Draft"}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });
} // namespace

TEST_F(SharingTest, TwoSendsOnOneVersionKeepTheFirstAndRefuseTheSecond)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    const auto send = [&](const char *content) {
        return QJsonObject{{QStringLiteral("documentId"), doc},
                           {QStringLiteral("content"), QString::fromUtf8(content)},
                           {QStringLiteral("baseVersion"), 3}};
    };

    EXPECT_EQ(mutate(alice, QStringLiteral("documents:updateSharedContent"), send("Hello, Alice")), 4);
    EXPECT_EQ(mutationError(bob, QStringLiteral("documents:updateSharedContent"), send("Hello, Bob")),
              changedElsewhere);
    // The first sender's retry, whose answer was lost, is not a change made elsewhere.
    EXPECT_EQ(mutate(alice, QStringLiteral("documents:updateSharedContent"), send("Hello, Alice")), 4);
    EXPECT_EQ(query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc))[QStringLiteral("content")],
              QStringLiteral("Hello, Alice"));
}

// A send whose answer was lost and that others changed since: sent again with its id it is answered with the version
// it was stored at, so that its sender merges from it; the same id of someone else, or another send of the same
// sender, is refused as any text made on an older version.
TEST_F(SharingTest, ASendSentAgainByItsIdIsAnsweredWithTheVersionItWasStoredAt)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    const auto send = [&](const char *content, double baseVersion, const char *sendId) {
        return QJsonObject{{QStringLiteral("documentId"), doc},
                           {QStringLiteral("content"), QString::fromUtf8(content)},
                           {QStringLiteral("baseVersion"), baseVersion},
                           {QStringLiteral("sendId"), QString::fromUtf8(sendId)}};
    };
    const QString update = QStringLiteral("documents:updateSharedContent");

    EXPECT_EQ(mutate(bob, update, send("Hello. The cat sat", 3, "bob-1")), 4);
    EXPECT_EQ(mutate(alice, update, send("Hello. The dog sat", 4, "alice-1")), 5);

    EXPECT_EQ(mutate(bob, update, send("Hello. The cat sat", 3, "bob-1")), 4);
    EXPECT_EQ(mutationError(alice, update, send("Hello. The cat sat", 3, "bob-1")), changedElsewhere);
    EXPECT_EQ(mutationError(bob, update, send("Hello. The cat sat down", 3, "bob-2")), changedElsewhere);
    EXPECT_EQ(query(alice, QStringLiteral("documents:getDocumentContent"), onDocument(doc))[QStringLiteral("content")],
              QStringLiteral("Hello. The dog sat"));
}

namespace {
/// What happens between bob's stored send "bob-1" (its answer lost) and his sending it again.
enum class Meanwhile { nothing, aliceEdits, bobRemoved, documentDeleted };

struct ResendCase
{
    const char *name;
    Meanwhile meanwhile;
    const char *resent; // the text sent again under the id "bob-1"
    QString error;      // empty: answered with the version the send was stored at (4)
};

class ResendTest : public SharingTest, public ::testing::WithParamInterface<ResendCase>
{
};

const QString editRefused = QStringLiteral("The document was not found or you may not edit it.");
} // namespace

// A send is known by its id together with its text: only the text that landed under that id is answered as landed,
// even after its sender lost the right to write, and a deleted document's sends are gone with it.
TEST_P(ResendTest, ASendIdIsAnsweredOnlyWithTheTextThatLandedUnderIt)
{
    const ResendCase &row = GetParam();
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    const QString update = QStringLiteral("documents:updateSharedContent");
    const auto send = [&](const char *content, double baseVersion) {
        return QJsonObject{{QStringLiteral("documentId"), doc},
                           {QStringLiteral("content"), QString::fromUtf8(content)},
                           {QStringLiteral("baseVersion"), baseVersion},
                           {QStringLiteral("sendId"), QStringLiteral("bob-1")}};
    };
    ASSERT_EQ(mutate(bob, update, send("Hello. The cat sat", 3)), 4);
    switch (row.meanwhile) {
    case Meanwhile::nothing:
        break;
    case Meanwhile::aliceEdits:
        mutate(alice, update,
               {{QStringLiteral("documentId"), doc}, {QStringLiteral("content"), QStringLiteral("Hello. The dog sat")},
                {QStringLiteral("baseVersion"), 4}});
        break;
    case Meanwhile::bobRemoved:
        mutate(alice, QStringLiteral("sharing:removeCollaborator"),
               {{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), bob}});
        break;
    case Meanwhile::documentDeleted:
        mutate(alice, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("uuid"), doc}});
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM shared_sends WHERE documentId = ?"), {doc}), 0);
        break;
    }

    if (row.error.isEmpty())
        EXPECT_EQ(mutate(bob, update, send(row.resent, 3)), 4);
    else
        EXPECT_EQ(mutationError(bob, update, send(row.resent, 3)), row.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResendTest,
    ::testing::Values(ResendCase{"same_text_after_another_edit", Meanwhile::aliceEdits, "Hello. The cat sat", {}},
                      ResendCase{"other_text_under_the_id", Meanwhile::aliceEdits, "Hello. The cat sat down",
                                 changedElsewhere},
                      ResendCase{"same_text_after_removal", Meanwhile::bobRemoved, "Hello. The cat sat", {}},
                      ResendCase{"other_text_after_removal", Meanwhile::bobRemoved, "Hello. The cat ran", editRefused},
                      ResendCase{"same_text_after_deletion", Meanwhile::documentDeleted, "Hello. The cat sat",
                                 editRefused},
                      ResendCase{"other_text_nothing_else_changed", Meanwhile::nothing, "Hello. The cat ran",
                                 changedElsewhere}),
    [](const ::testing::TestParamInfo<ResendCase> &info) { return std::string(info.param.name); });

namespace {
struct QuotaSendCase
{
    const char *name;
    QString sender;
    QString content;
    std::optional<QString> title;
    double baseVersion;
    qint64 ownersBytes; // the owner's quota; the owner keeps 20 bytes ("Draft"/"Hello" and "Other"/"Hello")
    QString error;      // empty when the send is taken
};

class SharedSendQuotaTest : public SharingTest, public ::testing::WithParamInterface<QuotaSendCase>
{
};
} // namespace

// A shared document's bytes are its owner's, whoever writes them: a send past the owner's quota is refused with the
// text the documents' own upsert gives, and the sender's own documents do not count.
TEST_P(SharedSendQuotaTest, ASendIsCountedAgainstTheOwnersQuota)
{
    const QuotaSendCase &row = GetParam();
    const QString doc = addDocument(alice);
    addDocument(alice, QStringLiteral("Other"));
    const QString bobsOwn = addDocument(bob);
    core->database().exec(QStringLiteral("UPDATE documents SET content = ? WHERE swiftDataId = ?"),
                          {QString(40, QLatin1Char('b')), bobsOwn});
    share(doc, bob, bobEmail, QStringLiteral("write"));
    core->setUserQuotas({.documentBytes = row.ownersBytes});
    QJsonObject args{{QStringLiteral("documentId"), doc},
                     {QStringLiteral("content"), row.content},
                     {QStringLiteral("baseVersion"), row.baseVersion}};
    if (row.title)
        args.insert(QStringLiteral("title"), *row.title);
    const QString update = QStringLiteral("documents:updateSharedContent");

    if (row.error.isEmpty()) {
        mutate(row.sender, update, args);
        EXPECT_EQ(scalar(QStringLiteral("SELECT content FROM documents WHERE swiftDataId = ?"), {doc}).toString(),
                  row.content);
        return;
    }
    EXPECT_EQ(mutationError(row.sender, update, args), row.error);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT content || '/' || title FROM documents WHERE swiftDataId = ?"), {doc}).toString(),
        QStringLiteral("Hello/Draft"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSendQuotaTest,
    ::testing::Values(
        QuotaSendCase{"guest_past_the_owners_bytes", bob, "Hello, world!", std::nullopt, 3, 25,
                      QStringLiteral("Storage limit reached: your documents take 20 bytes of 25 bytes, and this one "
                                     "needs 8 bytes more.")},
        QuotaSendCase{"owner_past_her_bytes", alice, "Hello, world!", std::nullopt, 3, 25,
                      QStringLiteral("Storage limit reached: your documents take 20 bytes of 25 bytes, and this one "
                                     "needs 8 bytes more.")},
        QuotaSendCase{"guest_within_the_owners_bytes_past_his_own", bob, "Hello all", std::nullopt, 3, 25, {}},
        QuotaSendCase{"shorter_text_over_a_lowered_limit", bob, "Hi", std::nullopt, 3, 15, {}},
        QuotaSendCase{"same_text_with_a_longer_title", bob, "Hello", QStringLiteral("A much longer title"), 3, 25,
                      QStringLiteral("Storage limit reached: your documents take 20 bytes of 25 bytes, and this one "
                                     "needs 14 bytes more.")},
        QuotaSendCase{"older_version_is_merged_first", bob, "Hello, world!", std::nullopt, 2, 25, changedElsewhere}),
    [](const ::testing::TestParamInfo<QuotaSendCase> &info) { return std::string(info.param.name); });
