/*
 * Checks the navigator's search from the cutting of a snippet to the status shown after a failure.
 * The local search tests write bodies to a temporary folder, run the search over a list of
 * documents and compare titles, match ranks and snippets. They share one store of kept bodies per
 * test, so a second search can be checked for what it reuses and what it must read afresh after a
 * write, a clear or a removed file. The semantic tests turn a service's answers into results
 * without touching storage. Failure messages are checked last, with and without the embedded
 * backend.
 */
#include "app/window/NavigatorSearch.h"

#include "Models/Document.h"
#include "app/backend/SharedUtf8.h"
#include "app/state/DocumentStorage.h"
#include "app/window/SearchableBodies.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace {
struct SnippetCase
{
    const char *name;
    QString body;
    QString query;
    // The whole text expected, including any dots at either end.
    QString snippet;
    friend void PrintTo(const SnippetCase &c, std::ostream *out) { *out << c.name; }
};

class SnippetCases : public ::testing::TestWithParam<SnippetCase>
{
};

// Calls the cutting function directly; the search tests further down rely on it to work out their
// expected snippets.
TEST_P(SnippetCases, CutTheBodyAroundTheFirstHit)
{
    EXPECT_EQ(NavigatorSearch::extractSnippet(GetParam().body, GetParam().query), GetParam().snippet);
}

// Exactly twenty characters, the most a snippet shows before the hit.
const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
// Holds 39 characters; the cases add a "9" to reach the 40 shown after a hit.
const QString fortyAfter = QStringLiteral(" 123456789 123456789 123456789 12345678");

// With the hit at index 20, the window starts at 0 and nothing is cut; at index 21 it starts at 1,
// so the "x" is replaced by dots. The accented letters are two code units each but count as one:
// of 21, the last 20 are kept. Without a hit the first 50 characters are shown, followed by dots
// if more remain.
INSTANTIATE_TEST_SUITE_P(
    , SnippetCases,
    ::testing::Values(
        SnippetCase{"aHitWithinTheFirstTwentyCharactersHasNoLeadingDots", twenty + QStringLiteral("key tail"),
                    QStringLiteral("key"), twenty + QStringLiteral("key tail")},
        SnippetCase{"aHitAtCharacterTwentyOneGetsLeadingDots", QStringLiteral("x") + twenty + QStringLiteral("key"),
                    QStringLiteral("key"), QStringLiteral("...") + twenty + QStringLiteral("key")},
        SnippetCase{"theWindowEndsFortyCharactersAfterTheHit",
                    QStringLiteral("key") + fortyAfter + QStringLiteral("9 more"), QStringLiteral("key"),
                    QStringLiteral("key") + fortyAfter + QStringLiteral("9...")},
        SnippetCase{"aWindowReachingTheEndHasNoTrailingDots", QStringLiteral("key") + fortyAfter + QStringLiteral("9"),
                    QStringLiteral("key"), QStringLiteral("key") + fortyAfter + QStringLiteral("9")},
        SnippetCase{"lineFeedsBecomeSpacesAndTheEndsAreTrimmed", QStringLiteral("\tfirst\nkey\nlast  "),
                    QStringLiteral("key"), QStringLiteral("first key last")},
        SnippetCase{"theHitIsFoundIgnoringCaseAndShownAsWritten", QStringLiteral("An IMPORTANT note"),
                    QStringLiteral("important"), QStringLiteral("An IMPORTANT note")},
        SnippetCase{"charactersAreCountedAsTheUserSeesThem",
                    QStringLiteral("e\u0301").repeated(21) + QStringLiteral("key"), QStringLiteral("key"),
                    QStringLiteral("...") + QStringLiteral("e\u0301").repeated(20) + QStringLiteral("key")},
        SnippetCase{"withoutAHitTheBodyStartIsShown", QStringLiteral("z").repeated(60), QStringLiteral("key"),
                    QStringLiteral("z").repeated(50) + QStringLiteral("...")}),
    [](const ::testing::TestParamInfo<SnippetCase> &info) { return std::string(info.param.name); });

/// Documents with bodies in a temporary Documents folder, updated a given number of minutes ago.
class LocalSearchTest : public TempFoldersTest
{
protected:
    // Without a body no file is written, while an empty string writes an empty body.
    Document *add(const QString &title, const std::optional<QString> &body, int minutesAgo = 0)
    {
        m_documents.push_back(
            std::make_unique<Document>(Uuid::random(), QUuid(), title, QStringLiteral("/"), QUuid(), 1, std::nullopt));
        Document *document = m_documents.back().get();
        // Counts back from a fixed moment, so 30 minutes is 1800 seconds earlier and the clock
        // plays no part. Documents added with the same number tie exactly.
        document->setUpdatedAt(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC).addSecs(-60 * minutesAgo));
        if (body)
            DocumentStorage::shared().write(*body, *document);
        // The search sees this list, while ownership stays with the vector; a test may clear the
        // list without destroying the documents.
        documents.append(document);
        return document;
    }

    /// The titles of the results with the rank of their match.
    QStringList found(const QString &query) const
    {
        // A line such as "Budget in both 1" gives title and rank: 0 for a title match, 1 for title
        // and body, 2 for the body alone.
        QStringList lines;
        for (const SearchResult &result : NavigatorSearch::localSearch(query, documents, bodies))
            lines.append(QStringLiteral("%1 %2").arg(result.document->title()).arg(result.matchType.rank()));
        return lines;
    }

    QList<Document *> documents;
    // Kept from one search to the next within a test, and mutable so that the const helper above
    // can pass it to a search that fills it.
    mutable SearchableBodies bodies;

private:
    std::vector<std::unique_ptr<Document>> m_documents;
};

// Documents are added out of order to show that rank comes before age. Among the title matches,
// the one 2 minutes old precedes the one 20 minutes old; among the body matches, 1 minute precedes
// 30. The old body match is added first and still comes last.
TEST_F(LocalSearchTest, TitleHitsComeFirstThenTitleAndBodyThenBodyOnlyNewestFirstAmongEquals)
{
    add(QStringLiteral("Body only, old"), QStringLiteral("the budget"), 30);
    add(QStringLiteral("Budget title only"), QStringLiteral("nothing here"), 20);
    add(QStringLiteral("Budget in both"), QStringLiteral("budget again"), 10);
    add(QStringLiteral("Body only, new"), QStringLiteral("a budget"), 1);
    add(QStringLiteral("Budget title, new"), QString(), 2);
    add(QStringLiteral("Unrelated"), QStringLiteral("words"), 0);

    EXPECT_EQ(found(QStringLiteral("budget")),
              (QStringList{"Budget title, new 0", "Budget title only 0", "Budget in both 1", "Body only, new 2",
                           "Body only, old 2"}));
}

// All three have the same time, so rank alone puts "Planning" first although it was added last.
// The query also matches inside a longer word.
TEST_F(LocalSearchTest, MatchTypesCarryTheSnippetOfTheBody)
{
    Document *both = add(QStringLiteral("Plan"), QStringLiteral("The plan for May"));
    Document *body = add(QStringLiteral("Notes"), QStringLiteral("A plan"));
    Document *title = add(QStringLiteral("Planning"), QStringLiteral("Nothing"));

    const QList<SearchResult> results = NavigatorSearch::localSearch(QStringLiteral("plan"), documents, bodies);

    EXPECT_EQ(results, (QList<SearchResult>{{title, SearchMatchType::titleOnly()},
                                            {both, SearchMatchType::both(QStringLiteral("The plan for May"))},
                                            {body, SearchMatchType::contentOnly(QStringLiteral("A plan"))}}));
}

// The query is not trimmed. "upper " still matches because a space follows UPPER in the body,
// while " upper" finds nothing because the body starts with that word.
TEST_F(LocalSearchTest, CaseIsIgnoredBothWaysButSpacesInTheQueryCount)
{
    add(QStringLiteral("lower title"), QString());
    add(QStringLiteral("Other"), QStringLiteral("UPPER BODY"));

    EXPECT_EQ(found(QStringLiteral("LOWER")), QStringList{"lower title 0"});
    EXPECT_EQ(found(QStringLiteral("upper")), QStringList{"Other 2"});
    EXPECT_EQ(found(QStringLiteral("upper ")), QStringList{"Other 2"});
    EXPECT_TRUE(found(QStringLiteral(" upper")).isEmpty());
}

// Covers a body with no file and one that is not valid UTF-8. The first document is found by its
// title alone, with rank 0.
TEST_F(LocalSearchTest, AnUnreadableBodyCountsAsEmpty)
{
    add(QStringLiteral("Missing body file"), std::nullopt);
    Document *broken = add(QStringLiteral("Not text"), QString());
    QFile file(broken->fileURL().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes FF and FE never occur in UTF-8. The readable part contains the query, so a lenient
    // reading would wrongly add this document to the results.
    file.write("missing \xff\xfe body");
    file.close();

    EXPECT_EQ(found(QStringLiteral("missing")), QStringList{"Missing body file 0"});
}

// All 300 documents have the same time, and every third one matches, which makes 100 hits from
// "Doc 0" to "Doc 297". They must come back in list order, whichever body was read first.
TEST_F(LocalSearchTest, ALargeLibraryIsSearchedInFullInListOrderAmongEquals)
{
    // Enough documents for the bodies to be read by several threads at once.
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        add(QStringLiteral("Doc %1").arg(i), i % 3 == 0 ? QStringLiteral("has the needle") : QStringLiteral("no"), 5);
        if (i % 3 == 0)
            expected.append(QStringLiteral("Doc %1 2").arg(i));
    }

    EXPECT_EQ(found(QStringLiteral("needle")), expected);
}

// Compares the search over kept bodies with the snippet cut from the full text. The cases aim at
// places where bytes, code units and visible characters differ: letters that match only after case
// folding, a hit refused because an accent belongs to its last letter, and long joined characters
// around the hit.
TEST_F(LocalSearchTest, KeptBodiesGiveTheHitsAndSnippetsOfTheWholeText)
{
    // Four emoji held together by joiners: one visible character, but 11 UTF-16 units and 25 bytes
    // in UTF-8. Sixty of them take 1500 bytes, so distances in bytes and in characters drift far
    // apart.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString x600 = QStringLiteral("x").repeated(600);
    const struct
    {
        const char *name;
        QString body;
        QString query;
        // False expects no result at all. The title "Untitled" contains none of the queries, so a
        // hit can come only from the body.
        bool found;
    } cases[] = {
        {"ascii in ascii", QStringLiteral("Notes on the Budget for May"), QStringLiteral("budget"), true},
        {"kelvin sign folds to k", QStringLiteral("at 5 \u212Aelvin today"), QStringLiteral("kelvin"), true},
        {"long s folds to s", QStringLiteral("Wa\u017Fser und Brot"), QStringLiteral("WASSER"), true},
        {"dotted capital I is not i", QStringLiteral("\u0130stanbul trip"), QStringLiteral("istanbul"), false},
        {"rest of a dotted capital I", QStringLiteral("\u0130stanbul trip"), QStringLiteral("stanbul"), true},
        {"a combining accent ends no hit", QStringLiteral("cafe\u0301 budget"), QStringLiteral("cafe"), false},
        {"query outside ascii", QStringLiteral("Trip to Z\u00DCRICH soon"), QStringLiteral("z\u00FCrich"), true},
        {"greek, emoji and flags before the hit",
         QStringLiteral("\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC ") + family
             + QStringLiteral(" \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 budget ok"),
         QStringLiteral("BUDGET"), true},
        {"first place refused, the hit far past it",
         QStringLiteral("cafe\u0301 ") + x600 + QStringLiteral(" cafe au lait"), QStringLiteral("cafe"), true},
        {"long characters after the hit", QStringLiteral("budget ") + family.repeated(60) + x600,
         QStringLiteral("budget"), true},
        {"long characters before the hit", family.repeated(60) + QStringLiteral(" budget ") + x600,
         QStringLiteral("budget"), true},
        {"nowhere in a long body", x600.repeated(3), QStringLiteral("budget"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves only this case's document to be searched; the kept bodies carry over from case to
        // case.
        documents.clear();
        Document *document = add(QStringLiteral("Untitled"), c.body);
        // Worked out for each case, but compared only when a hit is expected.
        const QList<SearchResult> expected{
            {document, SearchMatchType::contentOnly(NavigatorSearch::extractSnippet(c.body, c.query))}};
        // The first search reads the body, the next one finds it kept.
        for (int keystroke = 0; keystroke < 2; ++keystroke)
            EXPECT_EQ(NavigatorSearch::localSearch(c.query, documents, bodies),
                      c.found ? expected : QList<SearchResult>());
    }
}

// The first search leaves the old text kept. The write must then be noticed by the next search,
// with nothing here telling the kept bodies about it.
TEST_F(LocalSearchTest, ABodySavedBetweenTwoSearchesIsSearchedInItsNewText)
{
    Document *document = add(QStringLiteral("Untitled"), QStringLiteral("the old budget"));
    ASSERT_EQ(found(QStringLiteral("budget")), QStringList{"Untitled 2"});

    DocumentStorage::shared().write(QStringLiteral("a new plan"), *document);

    EXPECT_TRUE(found(QStringLiteral("budget")).isEmpty());
    EXPECT_EQ(NavigatorSearch::localSearch(QStringLiteral("plan"), documents, bodies),
              (QList<SearchResult>{{document, SearchMatchType::contentOnly(QStringLiteral("a new plan"))}}));
}

// One document is only read ahead, the other is rewritten between two rounds of reading ahead. The
// first must be found without its file, the second by its new text alone.
TEST_F(LocalSearchTest, BodiesReadAheadAreSearchedWithoutTheirFilesAndFollowEveryWrite)
{
    Document *read = add(QStringLiteral("Read ahead"), QStringLiteral("the old budget"));
    Document *written = add(QStringLiteral("Written meanwhile"), QStringLiteral("an old plan"));
    for (int i = 0; i < 100; ++i) // enough to be read by several threads
        add(QStringLiteral("Other %1").arg(i), QStringLiteral("nothing"));
    bodies.preload(documents);
    // Written while the bodies are read ahead, or before: either way the search reads the new text.
    DocumentStorage::shared().write(QStringLiteral("a new budget"), *written);
    bodies.preload(documents);
    // Work queued on the global thread pool has to finish before the file is removed, or a late
    // read would miss it.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(QFile::remove(read->fileURL().toLocalFile())); // the first key finds it at hand, read ahead

    const QStringList expected{"Read ahead 2", "Written meanwhile 2"};
    EXPECT_EQ(found(QStringLiteral("budget")), expected);
    EXPECT_EQ(found(QStringLiteral("budget")), expected) << "kept";
    // "plan" stood only in the replaced text of the second document, so a hit here would mean that
    // the old body was still in use.
    EXPECT_TRUE(found(QStringLiteral("plan")).isEmpty());

    // A later write must also replace a body that came from reading ahead, so "plan" now finds the
    // first document.
    DocumentStorage::shared().write(QStringLiteral("the budget, and the plan"), *read);
    EXPECT_EQ(found(QStringLiteral("plan")), QStringList{"Read ahead 2"});
}

TEST_F(LocalSearchTest, ClearingDropsTheBodiesReadAhead)
{
    Document *document = add(QStringLiteral("Untitled"), QStringLiteral("the budget"));
    bodies.preload(documents);
    // Waiting before the clear means that no read queued on the global pool is still under way
    // when the bodies are dropped.
    QThreadPool::globalInstance()->waitForDone();
    bodies.clear();
    EXPECT_TRUE(bodies.isEmpty());
    // With the file gone, a hit could come only from a body that survived the clear.
    ASSERT_TRUE(QFile::remove(document->fileURL().toLocalFile()));

    EXPECT_TRUE(found(QStringLiteral("budget")).isEmpty()) << "the body is read again, and is gone";
}

// Covers both orders: the first text is shared before the search reads it, the second only
// afterwards. The two differ just in their last word, so they cannot be taken for one text.
TEST_F(LocalSearchTest, AKeptBodyIsTheBackendListsCopyOfTheSameTextWhicheverCameFirst)
{
    const QString text = QStringLiteral("The budget for the spring, line by line.\n").repeated(20);
    Document *listedFirst = add(QStringLiteral("Listed first"), text + QStringLiteral("one"));
    Document *readFirst = add(QStringLiteral("Read first"), text + QStringLiteral("two"));
    const SharedUtf8::Bytes listed = SharedUtf8::shared((text + QStringLiteral("one")).toUtf8());

    // This search is what fills the kept bodies; the lookups below dereference their entries, so a
    // failure here has to stop the test.
    ASSERT_EQ(found(QStringLiteral("spring")), (QStringList{"Listed first 2", "Read first 2"}));
    const SharedUtf8::Bytes listedAfter = SharedUtf8::shared((text + QStringLiteral("two")).toUtf8());

    EXPECT_EQ(bodies.find(listedFirst->id())->text, listed);
    EXPECT_EQ(bodies.find(readFirst->id())->text, listedAfter);
}

// The documents are passed as first, second but expected as second, first, as the answers have
// them. The answer with a random id matches no listed document and is dropped.
TEST(NavigatorSemanticResults, FollowTheAnswerOrderAndSkipDocumentsNotListed)
{
    Document first(Uuid::random(), QUuid(), QStringLiteral("First"), QStringLiteral("/"), QUuid(), 1, std::nullopt);
    Document second(Uuid::random(), QUuid(), QStringLiteral("Second"), QStringLiteral("/"), QUuid(), 1, std::nullopt);
    const QList<NLSearchService::AgenticSearchResult> answers{{second.id(), QStringLiteral("talks about it"), 0.9},
                                                              {Uuid::random(), QStringLiteral("gone"), 0.8},
                                                              {first.id(), QStringLiteral("mentions it"), 0.1}};

    EXPECT_EQ(NavigatorSearch::semanticResults(answers, {&first, &second}),
              (QList<SearchResult>{{&second, SearchMatchType::semantic(QStringLiteral("talks about it"))},
                                   {&first, SearchMatchType::semantic(QStringLiteral("mentions it"))}}));
}

// Zero has its own wording, and only 1 takes the singular.
TEST(NavigatorSemanticResults, TheStatusCountsEveryAnswer)
{
    EXPECT_EQ(NavigatorSearch::foundStatus(0), QStringLiteral("No matching documents found"));
    EXPECT_EQ(NavigatorSearch::foundStatus(1), QStringLiteral("Found 1 document"));
    EXPECT_EQ(NavigatorSearch::foundStatus(3), QStringLiteral("Found 3 documents"));
}

// The same snippet under another kind is unequal, and so is a snippet that differs only in the
// case of its last letter.
TEST(SearchMatchType, EqualOnlyInKindAndText)
{
    const QString snippet = QStringLiteral("a snippet");
    EXPECT_EQ(SearchMatchType::contentOnly(snippet), SearchMatchType::contentOnly(snippet));
    EXPECT_NE(SearchMatchType::contentOnly(snippet), SearchMatchType::both(snippet));
    EXPECT_NE(SearchMatchType::contentOnly(snippet), SearchMatchType::contentOnly(QStringLiteral("a snippeT")));
}
} // namespace

namespace {
struct FailureCase
{
    const char *name;
    QString failure;
    // Together with the failure text, this decides whether the user is pointed to the settings or
    // shown the failure as it came.
    bool embeddedBackend;
    QString status;
};

// Used with the embedded backend and with a hosted one, so those two cases differ in nothing but
// the flag.
const QString notConfigured =
    QStringLiteral("LLM_NOT_CONFIGURED: This backend has no language model configured (--llm-url).");

class FailedSearchStatus : public ::testing::TestWithParam<FailureCase>
{
};
} // namespace

TEST_P(FailedSearchStatus, SaysWhatTheUserCanSet)
{
    EXPECT_EQ(NavigatorSearch::failedStatus(GetParam().failure, GetParam().embeddedBackend), GetParam().status);
}

// The advice on settings needs both the missing model and the embedded backend. The timeout case
// has the embedded backend but another failure, and its text is passed through after "Search
// failed: ".
INSTANTIATE_TEST_SUITE_P(
    , FailedSearchStatus,
    ::testing::Values(
        FailureCase{"embeddedWithoutAModelNamesTheSettings", notConfigured, true,
                    QStringLiteral("Search failed: no language model is set up. Set \"llmUrl\" and \"llmModel\" in "
                                   "settings.ini and the key in FOLIVO_LLM_KEY, then start Folivo again.")},
        FailureCase{"aHostedBackendsFailureIsShownAsItIs", notConfigured, false,
                    QStringLiteral("Search failed: ") + notConfigured},
        FailureCase{"otherFailuresAreShownAsTheyAre", QStringLiteral("The request timed out."), true,
                    QStringLiteral("Search failed: The request timed out.")}),
    [](const auto &info) { return std::string(info.param.name); });
