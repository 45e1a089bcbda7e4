/*
 * Checks the document search, from the words sent to the records returned, and the quotas on
 * stored documents. A test writes documents through the upsert mutation, searches as one of two
 * users, and compares the ids found and which of the searched words each text holds. The clock
 * moves on after each such write because results come newest first. Further tests cover the time
 * limit of a search, subscriptions that follow later writes, and a session that changes its user
 * while a search is under way. The quota tests build on the same fixture and set their limits
 * after the earlier documents are stored.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

namespace {
const QString owner = QStringLiteral("user_a");
const QString other = QStringLiteral("user_b");
const QString harbour = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString tokyo = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002");
const QString greeting = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000003");
const QString quote = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000004");

// The version is a parameter because the tests that write an id again pass a higher one with it.
QJsonObject document(const QString &id, const QString &title, const QString &content, double version = 1)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), title},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}

// The words travel as one string that holds a compact JSON array, such as ["fluss","ö"], and not
// as an array value.
QJsonObject wordsArgs(const QStringList &words)
{
    return {{QStringLiteral("words"),
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact))}};
}

/// One search and what it finds: each document's id and the positions of the words its text holds, newest first.
struct SearchCase
{
    const char *name;
    QStringList words;
    // The positions count from 0 in the list of searched words, not in the text. An empty array
    // stands for a document found by its title alone.
    QList<std::pair<QString, QJsonArray>> found;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SearchCase. A failure then shows the case's name in place of a dump of the struct.
void PrintTo(const SearchCase &searchCase, std::ostream *out)
{
    *out << searchCase.name;
}
} // namespace

class DocumentSearchTest : public ModuleFunctionsTest
{
protected:
    // Moves the clock on after the write, so that documents written one after another do not share
    // a time and "newest first" has one definite order.
    void upsert(const QString &user, const QJsonObject &args)
    {
        mutate(user, QStringLiteral("documents:upsertDocument"), args);
        clock.advance(1000);
    }

    QJsonArray search(const QString &user, const QStringList &words)
    {
        return query(user, QStringLiteral("documents:searchDocuments"), wordsArgs(words)).toArray();
    }

    /// Each found document's id and its text's word positions.
    QList<std::pair<QString, QJsonArray>> found(const QString &user, const QStringList &words)
    {
        QList<std::pair<QString, QJsonArray>> found;
        // The id that was sent as "id" comes back as "swiftDataId". The order of the reply is
        // kept, so comparing the lists checks it too.
        for (const QJsonValue &record : search(user, words))
            found.append(
                {record[QStringLiteral("swiftDataId")].toString(), record[QStringLiteral("contentMatches")].toArray()});
        return found;
    }
};

class SearchWords : public DocumentSearchTest, public testing::WithParamInterface<SearchCase>
{
protected:
    void SetUp() override
    {
        DocumentSearchTest::SetUp();
        // The order of these writes matters: harbour is the oldest and quote the newest, which
        // fixes the expected order when a case finds more than one document.
        upsert(owner, document(harbour, QStringLiteral("Hafen"), QStringLiteral("Der Ölhafen liegt am Fluss")));
        upsert(owner, document(tokyo, QStringLiteral("旅"), QStringLiteral("東京の夜景はきれい")));
        upsert(owner, document(greeting, QStringLiteral("Notes"), QStringLiteral("Привет, МИР")));
        upsert(owner, document(quote, QStringLiteral("Quote"), QStringLiteral(R"(He said "hi" twice)")));
        // Another user's texts hold every word; they are never found for the owner.
        upsert(other, document(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000001"), QStringLiteral("Hafen"),
                               QStringLiteral("ölhafen 東京の夜景は мир fluss ö 夜景 said \"hi")));
    }
};

TEST_P(SearchWords, FindsTheOwnersTextsThatHoldThem)
{
    // Whole lists are compared, so an extra document, a missing one or a wrong order fails the
    // case.
    EXPECT_EQ(found(owner, GetParam().words), GetParam().found);
}

// A word matches anywhere in the text, as "afe" does inside "Ölhafen", and case is ignored beyond
// ASCII, as with "мир" and "МИР". In the case with several words, harbour holds "fluss" (1) and
// "ö" (2), tokyo holds "東京" (3), and "xyz" (0) is nowhere; tokyo was written later, so it comes
// first. "quote" stands only in a title, so that document is found with no positions.
INSTANTIATE_TEST_SUITE_P(
    DocumentSearch, SearchWords,
    testing::Values(
        SearchCase{"PartOfAWordBeyondAsciiIgnoringCase", {QStringLiteral("ölhafen")}, {{harbour, QJsonArray{0}}}},
        SearchCase{"InsideAWord", {QStringLiteral("afe")}, {{harbour, QJsonArray{0}}}},
        SearchCase{"ThreeCharactersOfAScriptWithoutSpaces", {QStringLiteral("夜景は")}, {{tokyo, QJsonArray{0}}}},
        SearchCase{"Cyrillic", {QStringLiteral("мир")}, {{greeting, QJsonArray{0}}}},
        SearchCase{"TwoCharacters", {QStringLiteral("夜景")}, {{tokyo, QJsonArray{0}}}},
        SearchCase{"OneCharacterIgnoringCase", {QStringLiteral("ö")}, {{harbour, QJsonArray{0}}}},
        SearchCase{"QuotesInAWord", {QStringLiteral(R"(said "hi)")}, {{quote, QJsonArray{0}}}},
        SearchCase{"SeveralWordsLongAndShort",
                   {QStringLiteral("xyz"), QStringLiteral("fluss"), QStringLiteral("ö"), QStringLiteral("東京")},
                   {{tokyo, QJsonArray{3}}, {harbour, QJsonArray{1, 2}}}},
        SearchCase{"ATitleAloneWithNoWordInTheText", {QStringLiteral("quote")}, {{quote, QJsonArray{}}}},
        SearchCase{"NothingHoldsIt", {QStringLiteral("lantern"), QStringLiteral("zq")}, {}}),
    [](const testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(DocumentSearchTest, FollowsEveryWriteOfATextAndOfItsOwner)
{
    upsert(owner, document(harbour, QStringLiteral("Plan"), QStringLiteral("alpha and beta")));
    EXPECT_EQ(found(owner, {QStringLiteral("alpha")}), (QList<std::pair<QString, QJsonArray>>{{harbour, {0}}}));

    upsert(owner, document(harbour, QStringLiteral("Plan"), QStringLiteral("gamma only"), 2));
    // "alpha", at position 0, has left the text and "gamma", at position 1, has come in, so a
    // leftover of the old text would show as an extra 0.
    EXPECT_EQ(found(owner, {QStringLiteral("alpha"), QStringLiteral("gamma")}),
              (QList<std::pair<QString, QJsonArray>>{{harbour, {1}}}));

    // The same text again writes nothing to the index; a new title alone keeps it too.
    upsert(owner, document(harbour, QStringLiteral("Renamed"), QStringLiteral("gamma only"), 3));
    EXPECT_EQ(found(owner, {QStringLiteral("gamma")}), (QList<std::pair<QString, QJsonArray>>{{harbour, {0}}}));

    // Deleting the document has to take its text out of the search as well.
    mutate(owner, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("uuid"), harbour}});
    EXPECT_EQ(found(owner, {QStringLiteral("gamma")}), (QList<std::pair<QString, QJsonArray>>{}));
    // The word is stored again, but by the other user: that user finds it and the owner still does
    // not.
    upsert(other, document(tokyo, QStringLiteral("Theirs"), QStringLiteral("gamma too")));
    EXPECT_EQ(found(owner, {QStringLiteral("gamma")}), (QList<std::pair<QString, QJsonArray>>{}));
    EXPECT_EQ(found(other, {QStringLiteral("gamma")}), (QList<std::pair<QString, QJsonArray>>{{tokyo, {0}}}));
}

TEST_F(DocumentSearchTest, PastItsTimeASearchFailsWithAClearMessage)
{
    upsert(owner, document(harbour, QStringLiteral("Plan"), QStringLiteral("alpha and beta")));
    // With a limit of zero the expected failure does not depend on how fast the machine is.
    core->setOffThreadReads({.threads = 1, .timeLimit = std::chrono::milliseconds(0)});
    // A word of five letters and one of two, as both have to stop with the same message. The word
    // is added to the output so that a failure tells which one it was.
    for (const QStringList &words : {QStringList{QStringLiteral("alpha")}, QStringList{QStringLiteral("al")}})
        EXPECT_EQ(queryError(owner, QStringLiteral("documents:searchDocuments"), wordsArgs(words)),
                  QStringLiteral("The search took too long and was stopped. Search for longer or fewer words."))
            << words.join(u' ').toStdString();

    // Default options bring back the normal limit. The same short word now finds the document, so
    // a stopped search does not spoil later ones.
    core->setOffThreadReads({});
    EXPECT_EQ(search(owner, {QStringLiteral("al")}).size(), 1);
}

TEST_F(DocumentSearchTest, ASubscribedSearchFollowsTheWritesFromAWorker)
{
    const auto delivered =
        subscribe(owner, QStringLiteral("documents:searchDocuments"), wordsArgs({QStringLiteral("lantern")}));
    // The empty first result has to arrive before the write. Otherwise the first search might
    // already read the new document, and no second value would show that the subscription follows
    // writes.
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    EXPECT_EQ(delivered->values.last(), QJsonArray());

    upsert(owner, document(harbour, QStringLiteral("Plan"), QStringLiteral("a lantern")));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    EXPECT_EQ(delivered->values.last()[0][QStringLiteral("swiftDataId")], harbour);
    // The change has to come as a new value, with no error delivered along the way.
    EXPECT_TRUE(delivered->errors.isEmpty());
}

TEST_F(DocumentSearchTest, ASessionThatBecameAnotherUserGetsNothingReadForTheOneBefore)
{
    upsert(owner, document(harbour, QStringLiteral("Plan"), QStringLiteral("alpha secret")));
    // The session's identity is shared with the core through this pointer, so assigning to the
    // object later changes the user of the open subscription.
    const auto identity = std::make_shared<Identity>(identityOf(owner));
    QList<QJsonValue> values;
    // The handler below needs this id to invalidate the subscription, so it is connected after
    // subscribing.
    const BackendCore::SubscriptionId id = core->subscribe(
        identity, QStringLiteral("documents:searchDocuments"), wordsArgs({QStringLiteral("alpha")}),
        [&](const SubscriptionUpdate &update) { values.append(update.content); }, [](const QString &) {});
    // The session signs in as another user while the owner's search reads.
    QObject::connect(core.get(), &BackendCore::evaluated, core.get(), [&] {
        // Acts only once: after the switch the subject is no longer the owner, so the evaluation
        // that follows invalidate() does not invalidate again and keep the search running in a
        // circle.
        if (identity->subject == owner) {
            *identity = identityOf(other);
            core->invalidate({id});
        }
    });
    ASSERT_TRUE(waitUntil([&] { return !values.isEmpty(); }));
    // The values are compared only after this, so that a late second delivery would be noticed.
    settle();
    // Exactly one delivery is allowed: the empty result of the other user, who has no documents. A
    // result with the owner's text fails the test even if the right one follows it.
    EXPECT_EQ(values, QList<QJsonValue>{QJsonArray()});
}

/// The writes made before a quota is set, the quota, the write that meets it and what that one gets.
struct QuotaCase
{
    const char *name;
    UserQuotas quotas;
    // Stored while the default quotas apply, so together they may already be over the limit of the
    // case.
    QList<QJsonObject> before;
    QJsonObject write;
    // Holds the whole message, including the amounts in use and still needed, so a case checks the
    // arithmetic as well as the refusal.
    QString error; // empty: accepted
};

void PrintTo(const QuotaCase &quotaCase, std::ostream *out)
{
    *out << quotaCase.name;
}

class DocumentQuotas : public DocumentSearchTest, public testing::WithParamInterface<QuotaCase>
{
};

TEST_P(DocumentQuotas, AreKeptWithAClearError)
{
    for (const QJsonObject &write : GetParam().before)
        upsert(owner, write);
    // If this document counted for the owner, the first case would report 3 documents in use and
    // not 2.
    upsert(other, document(quote, QStringLiteral("Another user's"), QStringLiteral("counts for that user alone")));
    // Follows all the earlier writes, since a limit such as 3 bytes would refuse the 6 bytes that
    // its case starts with.
    core->setUserQuotas(GetParam().quotas);
    // mutationError gives "(no error)" for an accepted write, so the empty error of a case is
    // translated to that text.
    EXPECT_EQ(mutationError(owner, QStringLiteral("documents:upsertDocument"), GetParam().write),
              GetParam().error.isEmpty() ? QStringLiteral("(no error)") : GetParam().error);
}

// Bytes are title plus text in UTF-8. "ab" and "cdef" take 6; "é" and "xyz" take 2 + 3 = 5, and 11
// is past the limit of 10. Writing an existing id again counts only the difference: "ab" and
// "cdefghijk" take 11, so 5 more than the 6 stored. It also adds nothing to the number of
// documents, so at 2 of 2 tokyo can still be changed. In the last case the new version takes 2
// bytes, which fits the limit of 3 that the stored 6 had exceeded.
INSTANTIATE_TEST_SUITE_P(
    DocumentSearch, DocumentQuotas,
    testing::Values(
        QuotaCase{"OneDocumentTooMany",
                  {.documents = 2},
                  {document(harbour, QStringLiteral("a"), QStringLiteral("1")),
                   document(tokyo, QStringLiteral("b"), QStringLiteral("2"))},
                  document(greeting, QStringLiteral("c"), QStringLiteral("3")),
                  QStringLiteral("Storage limit reached: you have 2 of 2 documents, and this one needs 1 more.")},
        QuotaCase{"AtTheCountADocumentIsStillChanged",
                  {.documents = 2},
                  {document(harbour, QStringLiteral("a"), QStringLiteral("1")),
                   document(tokyo, QStringLiteral("b"), QStringLiteral("2"))},
                  document(tokyo, QStringLiteral("b"), QStringLiteral("22"), 2),
                  {}},
        QuotaCase{"TextsPastTheBytes",
                  {.documentBytes = 10},
                  {document(harbour, QStringLiteral("ab"), QStringLiteral("cdef"))},
                  document(tokyo, QStringLiteral("é"), QStringLiteral("xyz")),
                  QStringLiteral("Storage limit reached: your documents take 6 bytes of 10 bytes, and this one "
                                 "needs 5 bytes more.")},
        QuotaCase{"ALongerTextPastTheBytes",
                  {.documentBytes = 10},
                  {document(harbour, QStringLiteral("ab"), QStringLiteral("cdef"))},
                  document(harbour, QStringLiteral("ab"), QStringLiteral("cdefghijk"), 2),
                  QStringLiteral("Storage limit reached: your documents take 6 bytes of 10 bytes, and this one "
                                 "needs 5 bytes more.")},
        QuotaCase{"AShorterTextOverALoweredLimit",
                  {.documentBytes = 3},
                  {document(harbour, QStringLiteral("ab"), QStringLiteral("cdef"))},
                  document(harbour, QStringLiteral("a"), QStringLiteral("b"), 2),
                  {}}),
    [](const testing::TestParamInfo<QuotaCase> &info) { return std::string(info.param.name); });
