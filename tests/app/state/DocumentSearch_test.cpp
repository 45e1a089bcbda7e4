/*
 * Pins down how documents are searched: how text is cut into words, how words score against titles
 * and bodies, how results are ranked, filtered and excerpted, and how a text is matched to one
 * document by title. Words, scores and snippets are tested on plain strings. Whole searches run
 * over documents whose bodies lie in temporary files, because the search reads them from disk.
 * Ages are counted from a manual clock that stands still, which lets recency scores and date
 * bounds be compared exactly. Equal scores keep the order in which a test added its documents, so
 * that order matters in the expected lists.
 */
#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QFile>

#include <memory>
#include <vector>

using Search = DocumentSearchService;

namespace {
// Counted in milliseconds: 24 × 3,600 × 1,000.
constexpr qint64 day = 86'400'000;

QStringList titlesOf(const QList<Search::SearchResult> &results)
{
    QStringList titles;
    for (const Search::SearchResult &result : results)
        titles.append(result.title);
    return titles;
}

// `QString(count, character)` repeats a single UTF-16 unit. This repeats whole strings, as needed
// for emoji and letters with combining marks.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}
} // namespace

class DocumentSearchTest : public TempFoldersTest
{
protected:
    /// A document modified `ageMs` before now, with the body written to its file.
    Document *add(const QString &title, const QString &body = {}, const QString &folderPath = {}, qint64 ageMs = 0)
    {
        // Each document has its own allocation, so the pointers handed out stay valid when the
        // vector grows.
        documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), title, folderPath, QUuid(), 1,
                                                       std::nullopt));
        Document *document = documents.back().get();
        document->setUpdatedAt(clock.now().addMSecs(-ageMs));
        // The file is written even for an empty body, so a missing file occurs only where a test
        // removes it.
        writeBody(*document, body.toUtf8());
        return document;
    }

    static void writeBody(const Document &document, const QByteArray &bytes)
    {
        // The file is closed when the function ends, which flushes the bytes before a search reads
        // them. A failed ASSERT leaves only this helper, not the test that called it.
        QFile file(document.fileURL().toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Keeps the order of adding, which decides between documents of equal score.
    QList<Document *> all() const
    {
        QList<Document *> list;
        for (const auto &document : documents)
            list.append(document.get());
        return list;
    }

    QList<Search::SearchResult> find(const std::optional<QString> &query, qsizetype limit = 20)
    {
        return Search::search(query, std::nullopt, std::nullopt, std::nullopt, std::nullopt, limit, all());
    }

    ManualClock clock;
    // Declared after the clock it installs, so it is built later and destroyed earlier and does
    // not outlast that clock.
    ScopedClock scopedClock{clock};
    std::vector<std::unique_ptr<Document>> documents;
};

TEST(DocumentSearchTokenize, splitsLowerCasesAndDropsStopWordsAndSingleCharacters)
{
    const QString decomposedCafe = QStringLiteral("cafe\u0301");
    const struct
    {
        const char *name;
        QString text;
        QStringList tokens;
    } cases[] = {
        {"punctuation splits", "The Project-Plan, 2024!", {"project", "plan", "2024"}},
        {"stop words only", "the and of", {}},
        {"one-letter words", "a b cd x", {"cd"}},
        {"duplicates stay", "plan Plan PLAN", {"plan", "plan", "plan"}},
        {"emoji separate words", "rocket🚀launch 👍🏽", {"rocket", "launch"}},
        {"combining marks stay in the word", decomposedCafe + " au lait", {decomposedCafe, "au", "lait"}},
        {"a letter with its mark is one character", "e\u0301 x\u0301y", {"x\u0301y"}},
        {"full lower-casing", "İstanbul ÉTÉ", {"i\u0307stanbul", "été"}},
        {"other scripts and digits", "Δοκιμή ٣٤ 東京", {"δοκιμή", "٣٤", "東京"}},
        {"supplementary letters", "𝐀𝐁 𝐀", {"𝐀𝐁"}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search::tokenize(c.text), c.tokens);
    }
    // Fixes the size of the list, so adding or removing a stop word has to be matched here.
    EXPECT_EQ(Search::stopWords().size(), 37);
}

TEST(DocumentSearchRelevance, scoresTitleWordsAndBodyHits)
{
    // A query word earns 5 for an equal title word, 2 for a title word that contains it or is
    // contained in it, and 2 for a hit in the body. "plan" against "Plan planning" with body
    // "PLAN" gives 5 + 2 + 2 = 9. The last two cases score 0 because the match would end inside a
    // character: the "e" carries an accent, the "k" an emoji modifier.
    const struct
    {
        const char *name;
        QString query;
        QString title;
        QString body;
        double score;
    } cases[] = {
        {"exact title word and body", "plan", "Project plan", "the plan is", 7},
        {"title word contains the query", "plan", "Planning", "nothing here", 2},
        {"query contains the title word", "planning", "Plan", "", 2},
        {"exact, partial and body", "plan", "Plan planning", "PLAN", 9},
        {"every query word counts", "plan budget", "Budget plan", "budget", 12},
        {"no query word", "the of", "The plan", "the plan", 0},
        {"body is lower-cased", "istanbul", "Trip", "ISTANBUL", 2},
        {"İ lowers with a dot", "İstanbul", "Trip", "İSTANBUL", 2},
        {"no hit inside a user-perceived character", "cafe", "Cafe\u0301", "cafe\u0301", 0},
        {"no hit across an emoji modifier", "ok", "Trip", "ok\U0001F3FD", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search::relevanceScore(c.query, c.title, c.body), c.score);
    }
}

// "Project plan" scores 5 + 2 = 7 and leads although it is three days old, so age plays no part
// once there is a query. "Planning" and "Plans" score 2 each and keep their list order;
// "Unrelated" scores 0 and is left out.
TEST_F(DocumentSearchTest, queryRanksByRelevanceStablyAndDropsDocumentsItDoesNotScore)
{
    add("Planning", "nothing");
    Document *best = add("Project plan", "the plan", "Work", 3 * day);
    add("Unrelated", "nothing");
    add("Plans", "nothing");

    const QList<Search::SearchResult> results = find(QStringLiteral("plan"));

    EXPECT_EQ(titlesOf(results), (QStringList{"Project plan", "Planning", "Plans"}));
    ASSERT_FALSE(results.isEmpty());
    const Search::SearchResult expected{best->id(), "Project plan", "Work", "the plan", 7, best->updatedAt()};
    EXPECT_EQ(results[0], expected);
}

// A query with text but no usable words differs from an empty one: it finds nothing, even in a
// document made of the same words, while an empty query lists everything. Two spaces already count
// as text.
TEST_F(DocumentSearchTest, aQueryWithoutWordsFindsNothing)
{
    add("The and of", "the and of");
    for (const QString &query : {QStringLiteral("the and of"), QStringLiteral("  "), QStringLiteral("?! x")}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_TRUE(find(query).isEmpty());
    }
}

// The score is 100 less the age in days, so 36 hours give 98.5. At 150 days it would be negative
// and is held at 0. Unlike in a search with words, a score of 0 does not remove the document.
TEST_F(DocumentSearchTest, withoutAQueryRanksByRecencyAndKeepsEvenTheOldest)
{
    add("Ancient", {}, {}, 150 * day);
    add("Day and a half", {}, {}, 36 * 3'600'000);
    add("Also ancient", {}, {}, 400 * day);
    add("Now");

    for (const std::optional<QString> &query : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const QList<Search::SearchResult> results = find(query);
        EXPECT_EQ(titlesOf(results), (QStringList{"Now", "Day and a half", "Ancient", "Also ancient"}));
        ASSERT_EQ(results.size(), 4);
        EXPECT_EQ(results[0].score, 100);
        EXPECT_EQ(results[1].score, 98.5);
        EXPECT_EQ(results[2].score, 0);
    }
    // The limit is applied after ranking, so the newest two remain. Zero and negative limits give
    // an empty list rather than an unlimited one.
    EXPECT_EQ(titlesOf(find(QString(), 2)), (QStringList{"Now", "Day and a half"}));
    EXPECT_TRUE(find(QString(), 0).isEmpty());
    EXPECT_TRUE(find(QString(), -1).isEmpty());
}

TEST_F(DocumentSearchTest, filtersNarrowTheDocumentsAndDeletedOnesNeverShow)
{
    add("A", {}, "Notes", 1 * day);
    add("B", {}, "Work/Notes/2024", 2 * day);
    add("C", {}, "Footnotes", 3 * day);
    add("D plan", {}, "Work", 4 * day);
    // Matches several of the filters below and is missing from every expected list, because
    // deletion is checked whatever else is asked for.
    add("E Plan", {}, "Notes", 5 * day)->setDeletedAt(clock.now());
    const QDateTime twoDaysAgo = clock.now().addMSecs(-2 * day);
    const QDateTime threeDaysAgo = clock.now().addMSecs(-3 * day);

    // The folder filter looks for its text anywhere in the path, so "notes" also finds "Footnotes"
    // and the middle of "Work/Notes/2024". B and C lie exactly on the two date bounds and are both
    // kept.
    const struct
    {
        const char *name;
        std::optional<QString> folder;
        std::optional<QString> titleContains;
        std::optional<QDateTime> after;
        std::optional<QDateTime> before;
        QStringList titles;
    } cases[] = {
        {"no filter", {}, {}, {}, {}, {"A", "B", "C", "D plan"}},
        {"folder contains, any case", "notes", {}, {}, {}, {"A", "B", "C"}},
        {"folder prefix", "WORK", {}, {}, {}, {"B", "D plan"}},
        {"title contains, any case", {}, "PLAN", {}, {}, {"D plan"}},
        {"empty texts keep everything", "", "", {}, {}, {"A", "B", "C", "D plan"}},
        {"bounds are inclusive", {}, {}, threeDaysAgo, twoDaysAgo, {"B", "C"}},
        {"after", {}, {}, twoDaysAgo, {}, {"A", "B"}},
        {"before", {}, {}, {}, threeDaysAgo, {"C", "D plan"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty query ranks by recency, so the expected titles run from newest to oldest.
        const auto results = Search::search(QString(), c.folder, c.titleContains, c.after, c.before, 20, all());
        EXPECT_EQ(titlesOf(results), c.titles);
    }
    // The search by words takes another way of scoring, and there too the deleted "E Plan" must
    // not appear.
    EXPECT_EQ(titlesOf(find(QStringLiteral("plan"))), QStringList{"D plan"});
}

TEST_F(DocumentSearchTest, unreadableBodiesCountAsEmpty)
{
    Document *missing = add("Budget plan", "plan");
    QFile::remove(missing->fileURL().toLocalFile());
    Document *notUtf8 = add("Budget notes");
    // The bytes that are not UTF-8 void the whole body. If the readable "plan" beside them
    // counted, this document would score 5 + 2 = 7 instead of 5 and come level with "Budget".
    writeBody(*notUtf8, QByteArray("plan \xff\xfe plan"));
    add("Budget", "plan");
    Document *marked = add("Budget marked");
    writeBody(*marked, QByteArray("\xEF\xBB\xBFplan"));

    const QList<Search::SearchResult> results = find(QStringLiteral("budget plan"));

    // The order follows from 10 for two title words, 7 twice for one title word and a body hit,
    // and 5 for the title word alone. The two with 7 keep their list order.
    EXPECT_EQ(titlesOf(results), (QStringList{"Budget plan", "Budget", "Budget marked", "Budget notes"}));
    EXPECT_EQ(results[0].score, 10); // the title alone: 5 + 5
    EXPECT_EQ(results[0].snippet, "");
    EXPECT_EQ(results[2].snippet, "plan"); // a byte order mark is no text
    EXPECT_EQ(results[3].score, 5);
}

TEST_F(DocumentSearchTest, aLargeLibraryScoresEveryBodyAsRelevanceScoreDoes)
{
    // Enough documents for the bodies to be read on several threads; bodies whose lower case is not plain.
    const QStringList bodies{"İSTANBUL trip", "plain text", "ΣΟΦΊΑ notes", "𐐀𐐁 deseret", "STRAẞE 1", "cafe\u0301 istanbul"};
    for (int i = 0; i < 600; ++i)
        add(QStringLiteral("Doc %1").arg(i), bodies[i % bodies.size()]);

    // Each query hits just one of the six bodies, so 600 / 6 = 100 documents are found. "cafe
    // trip" hits only through "trip", because "cafe" would end inside the accented letter of the
    // last body.
    for (const char *query : {"İstanbul", "istanbul", "σοφία", "𐐨𐐩", "straße", "cafe trip"}) {
        SCOPED_TRACE(query);
        QList<std::pair<QUuid, double>> expected;
        for (int i = 0; i < 600; ++i) {
            // The expected scores come from the function for single documents, so the search over
            // many must agree with it in value and in order, however its reading is divided.
            const double score = Search::relevanceScore(query, documents[i]->title(), bodies[i % bodies.size()]);
            if (score > 0)
                expected.append({documents[i]->id(), score});
        }
        QList<std::pair<QUuid, double>> found;
        // The limit is raised to 1000 because the default of 20 would cut the list before it could
        // be compared.
        for (const Search::SearchResult &result : find(QString::fromUtf8(query), 1000))
            found.append({result.id, result.score});
        EXPECT_EQ(found.size(), 100);
        EXPECT_EQ(found, expected); // all score 2, so list order
    }
}

TEST_F(DocumentSearchTest, resultsCarryASnippetAroundTheHit)
{
    add("Plan", QString(300, u'x') + QStringLiteral(" the plan\nfollows ") + QString(300, u'y'));
    const QList<Search::SearchResult> results = find(QStringLiteral("plan"));
    ASSERT_EQ(results.size(), 1);
    // The excerpt starts 50 characters before the hit: 45 of "x" and the 5 of " the ". The line
    // break becomes a space, and 137 of "y" fill it up to 200.
    EXPECT_EQ(results[0].snippet, "..." + QString(45, u'x') + " the plan follows " + QString(137, u'y') + "...");
}

TEST(DocumentSearchSnippet, cutsAroundTheFirstHitInCharacters)
{
    // The hit is at position 10, too near the start for 50 characters before it. The excerpt still
    // ends 150 after the hit, at 160, and is not stretched to the full 200.
    const QString body1000 = QString(10, u'a') + QStringLiteral("target") + QString(984, u'b');
    QString body2000 = QString(500, u'a') + QStringLiteral("target") + QString(1494, u'b');
    // Puts a space directly before the cut at 450, where the excerpt of a hit at 500 begins. The
    // cut must stay there and not take the space in.
    body2000[449] = u' ';
    const QString noHit = QString(70, u'x') + u'\n' + QString(79, u'y');

    // Characters of several code units, each one user-perceived character: positions must not shift.
    const QString dottedI = QStringLiteral("İ");
    const QString thumb = QStringLiteral("👍🏽");
    const QString accented = QStringLiteral("e\u0301");

    // With a limit of 200 the excerpt runs from 50 characters before the hit to 150 after it, or
    // covers the first 200 when there is no hit. Dots appear only on a side where text was cut.
    // "İ" lower-cases to two units, so after 60 of them a position found in lowered text is 60 too
    // far for the original. A flag is one character of four units, so 25 pairs of emoji and flag
    // make up the 50 before the hit.
    const struct
    {
        const char *name;
        QString text;
        QString query;
        QString snippet;
    } cases[] = {
        {"hit near the start", body1000, "target", body1000.left(160) + "..."},
        {"hit in the middle", body2000, "target", "..." + body2000.mid(450, 200) + "..."},
        {"no hit, short body", noHit, "absent", QString(70, u'x') + u' ' + QString(79, u'y')},
        {"no hit, long body", body1000, "", body1000.left(200) + "..."},
        {"first query word decides", "alpha " + QString(300, u'z') + " beta", "beta alpha",
         "..." + QString(49, u'z') + " beta"},
        {"spaces and tabs trimmed", "\t " + QString(10, u'c') + " \t", "", QString(10, u'c')},
        {"empty text", "", "anything", ""},
        {"İ before the hit", repeated(dottedI, 60) + "target" + QString(200, u'b'), "target",
         "..." + repeated(dottedI, 50) + "target" + QString(144, u'b') + "..."},
        {"İ in the hit", QString(60, u'a') + " İstanbul " + QString(200, u'b'), "İstanbul",
         "..." + QString(49, u'a') + " İstanbul " + QString(141, u'b') + "..."},
        {"emoji before and after", repeated(thumb, 60) + "target" + repeated(thumb, 200), "target",
         "..." + repeated(thumb, 50) + "target" + repeated(thumb, 144) + "..."},
        {"combining marks", repeated(accented, 60) + " target " + repeated(accented, 200), "target",
         "..." + repeated(accented, 49) + " target " + repeated(accented, 143) + "..."},
        {"flags after emoji", repeated("👧🇩🇪", 30) + "target" + repeated("🇩🇪👧", 100), "target",
         "..." + repeated("👧🇩🇪", 25) + "target" + repeated("🇩🇪👧", 72) + "..."},
        {"no hit inside a character", "cafe\u0301 " + QString(100, u'x') + " cafe", "cafe",
         "..." + QString(49, u'x') + " cafe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search::snippet(c.text, c.query, 200), c.snippet);
    }
}

// Both titles hold the words, but "Notes on meetings" matches "meeting" only in part, so the title
// with two equal words wins. A partial match counts 1 here, not 2 as in `relevanceScore`, and a
// text without usable words finds no document.
TEST_F(DocumentSearchTest, findDocumentPicksTheTitleTheTextNamesBest)
{
    Document *meetingNotes = add("Meeting notes");
    add("Notes on meetings");
    EXPECT_EQ(Search::findDocument(QStringLiteral("meeting notes"), all()), meetingNotes);

    for (const QString &text : {QStringLiteral("x"), QStringLiteral("the"), QStringLiteral("meet")})
        EXPECT_EQ(Search::findDocument(text, all()), nullptr) << text.toStdString(); // "meet": one partial, 1
}

// The deleted document comes first in the list and has both words in its title, so it would win
// either search if it were not skipped. "Review" and "Review copy" both contain the exact word,
// and the earlier one is taken.
TEST_F(DocumentSearchTest, findDocumentNeedsAScoreOfTwoPrefersTheEarliestAndSkipsDeleted)
{
    Document *deleted = add("Budget review");
    deleted->setDeletedAt(clock.now());
    add("Budgeting");
    Document *first = add("Review");
    add("Review copy");

    EXPECT_EQ(Search::findDocument(QStringLiteral("budget"), all()), nullptr); // only "Budgeting": 1
    EXPECT_EQ(Search::findDocument(QStringLiteral("review"), all()), first);
}
