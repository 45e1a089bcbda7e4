/*
 * Checks the flat list of rows that NavigatorTree builds from documents, folders, shared entries
 * and search state. The tree, section and shared cases each fill a NavigatorTreeInput, pass it to
 * NavigatorTree::rows and flatten the result with describe, so an expectation reads like the list
 * itself. Library owns the folders and documents, while inputs and rows only point to them, so it
 * has to outlive both. The other tests cover a loop of parent links, the filtering done by
 * ownDocuments, and holdsPlace, which judges an already built row after its document's time has
 * changed.
 */
#include "app/window/NavigatorTree.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/FolderService.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <QHash>

#include <algorithm>

#include <memory>
#include <vector>

// The rows of the navigator's list, written one per line: two spaces per level, then what the row is.

namespace {
// A fixed moment from which document ages are counted, so the order of rows never depends on when
// the tests run. A larger minutesAgo means an older document, which sorts further down.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

/// A folder of a case. parent: "" for the top level, "?" for a parent that is not loaded.
struct FolderEntry
{
    // Also the key by which other entries and the expanded lists refer to this folder, so it has
    // to be unique within a library: a repeated name would give both folders the same id.
    QString name{};
    QString parent{};
    qint64 sortOrder = 0;
};

/// A document of a case, updated that many minutes ago. folder: "" for the top level, "?" for a folder
/// that is not loaded.
struct DocumentEntry
{
    QString title{};
    int minutesAgo = 0;
    QString folder{};
    bool shared = false;
};

// Writes one row as a line of text. Only what is written here can be checked by a case: a section
// title, an invitation line or a search line drops its depth, so a wrong depth on those would go
// unnoticed.
QString describe(const NavigatorRow &row)
{
    // Two spaces per level, so a row at depth 2 starts with four spaces.
    const QString indent(row.depth * 2, u' ');
    switch (row.kind) {
    case NavigatorRow::Kind::folder:
        // The count is written only when above zero, so a folder with nothing below it reads ">
        // Empty" and not "> Empty (0)".
        return indent + (row.expanded ? QStringLiteral("v ") : QStringLiteral("> ")) + row.text
               + (row.count > 0 ? QStringLiteral(" (%1)").arg(row.count) : QString());
    case NavigatorRow::Kind::sectionTitle:
        return QStringLiteral("# ") + row.text;
    case NavigatorRow::Kind::document:
        // Tests whether a match is present, not its value, so a match of rank 0 still prints as
        // "[0]" and a document outside a search prints its title alone.
        return indent + row.text + (row.matchType ? QStringLiteral(" [%1]").arg(row.matchType->rank()) : QString());
    case NavigatorRow::Kind::invitations:
        return QStringLiteral("@ ") + row.text;
    case NavigatorRow::Kind::sharedGroup:
    case NavigatorRow::Kind::sharedByMeGroup:
    case NavigatorRow::Kind::sharedWithMeGroup:
        return indent + (row.expanded ? QStringLiteral("v ") : QStringLiteral("> ")) + row.text;
    case NavigatorRow::Kind::sharedEntry:
        return indent + (row.isOwner ? QStringLiteral("mine: ") : QStringLiteral("theirs: ")) + row.text;
    case NavigatorRow::Kind::searchProgress:
        return QStringLiteral("progress: ") + row.text;
    case NavigatorRow::Kind::searchStatus:
        return QStringLiteral("status: ") + row.text;
    case NavigatorRow::Kind::noResults:
        return QStringLiteral("no results");
    }
    // Reached only by a value that is none of the kinds above. Leaving out a default case lets the
    // compiler warn when a new kind is not handled.
    return {};
}

// Gives exactly one line per row in the same order, so comparing two lists checks the number,
// order and nesting of rows at once.
QStringList describe(const QList<NavigatorRow> &rows)
{
    QStringList lines;
    for (const NavigatorRow &row : rows)
        lines.append(describe(row));
    return lines;
}

/// Documents and folders made from specs, with the folder service holding the folders.
class Library
{
public:
    // Builds the folders first and the documents second, since a document needs the id of its
    // folder. The order of both lists is kept, because cases with equal sort orders or equal times
    // depend on it.
    Library(const QList<FolderEntry> &folders, const QList<DocumentEntry> &documents)
    {
        // All ids are made before any folder, so an entry may name a parent that comes later in
        // the list. The loop of A and B needs this: A is built first, yet its parent is B.
        for (const FolderEntry &entry : folders)
            m_folderIds.insert(entry.name, Uuid::random());
        QList<Folder *> loaded;
        for (const FolderEntry &entry : folders) {
            // Each folder lives in its own allocation, so the plain pointers collected in loaded
            // stay valid when the vector grows.
            m_folders.push_back(std::make_unique<Folder>(m_folderIds.value(entry.name), QUuid(), entry.name,
                                                         FolderColor::blue, idOf(entry.parent), entry.sortOrder));
            loaded.append(m_folders.back().get());
        }
        service.setFolders(loaded);
        for (const DocumentEntry &entry : documents) {
            m_documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), entry.title, QStringLiteral("/"),
                                                             idOf(entry.folder), 1, std::nullopt));
            // Minutes become seconds before the fixed moment: an entry of 30 is set 1800 seconds
            // back and sorts below an entry of 10, at 600.
            m_documents.back()->setUpdatedAt(now.addSecs(-60 * entry.minutesAgo));
            list.append(m_documents.back().get());
            // A shared document stays in the list and is also named in sharedByMe. The two are
            // tied by the text form of the id, which has to match for the document to leave the
            // top level.
            if (entry.shared) {
                SharedDocumentInfo info;
                info.documentId = Uuid::text(m_documents.back()->id());
                info.title = entry.title;
                sharedByMe.append(info);
            }
        }
    }

    // Turns a name from a case into an id with three outcomes: an empty name gives the null id of
    // the top level, a known name its folder's id, and any other name, such as "?", the id of a
    // folder that does not exist.
    QUuid idOf(const QString &folderName) const
    {
        if (folderName.isEmpty())
            return {};
        return m_folderIds.contains(folderName) ? m_folderIds.value(folderName) : m_missing;
    }

    // Makes an input that shows the whole library with the named folders open. It leaves the
    // search state and the open flags of the shared groups at their defaults, and it points to
    // this library's service, so it must not be used after the library is gone.
    NavigatorTreeInput input(const QStringList &expanded = {}) const
    {
        NavigatorTreeInput made;
        made.documents = list;
        made.folders = &service;
        made.sharedByMe = sharedByMe;
        for (const QString &name : expanded)
            made.expandedFolderIds.insert(idOf(name));
        return made;
    }

    // Returns the first document with this title, or null if there is none. Callers use the result
    // unchecked, so the titles in their cases have to exist in the library.
    Document *document(const QString &title) const
    {
        for (Document *document : list) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }

    FolderService service;
    QList<Document *> list;
    QList<SharedDocumentInfo> sharedByMe;

private:
    QHash<QString, QUuid> m_folderIds;
    // One random id per library, given to every unknown name. It differs from the null id, so
    // "parent not loaded" and "no parent" stay separate situations even though both end at the top
    // level.
    QUuid m_missing = Uuid::random();
    // These two vectors own the objects; the service and the public list only refer to them.
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::vector<std::unique_ptr<Document>> m_documents;
};

struct TreeCase
{
    // Becomes part of the test's name, so GoogleTest needs it to be unique within the suite and
    // made of letters, digits or underscores.
    const char *name;
    QList<FolderEntry> folders;
    QList<DocumentEntry> documents;
    // Names of the folders that are open; a folder left out is shown closed, with its contents
    // hidden but still counted.
    QStringList expanded;
    QStringList rows;
    friend void PrintTo(const TreeCase &c, std::ostream *out) { *out << c.name; }
};

class TreeCases : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(TreeCases, ShowTheirRows)
{
    const Library library(GetParam().folders, GetParam().documents);

    EXPECT_EQ(describe(NavigatorTree::rows(library.input(GetParam().expanded))), GetParam().rows);
}

// Counts cover the whole subtree, whether open or not: Work holds two documents and Sooner one, so
// Work shows (3) while closed Sooner shows (1). Within an open folder documents come before
// subfolders, but at the top level folders come before documents. Siblings follow their sort
// order, and ties keep the order given: Alpha 1, then Zeta 2 and Beta 2. In the last case the
// shared groups are open without being asked for, which pins the defaults of the input.
INSTANTIATE_TEST_SUITE_P(
    , TreeCases,
    ::testing::Values(TreeCase{"nothingGivesAnEmptyDocumentsSection", {}, {}, {}, {"# Documents"}},
                      TreeCase{"documentsWithoutFoldersAreListedNewestFirst",
                               {},
                               {{"Old", 30}, {"New", 1}, {"Middle", 10}},
                               {},
                               {"# Documents", "New", "Middle", "Old"}},
                      TreeCase{"documentsUpdatedAtTheSameTimeKeepTheirListOrder",
                               {},
                               {{"First", 5}, {"Second", 5}, {"Newer", 1}, {"Third", 5}},
                               {},
                               {"# Documents", "Newer", "First", "Second", "Third"}},
                      TreeCase{"foldersComeFirstBySortOrderWithEqualValuesInServiceOrder",
                               {{"Zeta", "", 2}, {"Alpha", "", 1}, {"Beta", "", 2}},
                               {{"Loose", 0}},
                               {},
                               {"# Documents", "> Alpha", "> Zeta", "> Beta", "Loose"}},
                      TreeCase{"everyFolderStartsClosedWithItsCount",
                               {{"Work", "", 0}},
                               {{"Plan", 0, "Work"}, {"Notes", 1, "Work"}, {"Loose", 2}},
                               {},
                               {"# Documents", "> Work (2)", "Loose"}},
                      TreeCase{
                          "anOpenFolderShowsItsDocumentsNewestFirstThenItsSubfolders",
                          {{"Work", "", 0}, {"Later", "Work", 1}, {"Sooner", "Work", 0}},
                          {{"Old plan", 9, "Work"}, {"New plan", 1, "Work"}, {"Draft", 0, "Sooner"}},
                          {"Work"},
                          {"# Documents", "v Work (3)", "  New plan", "  Old plan", "  > Sooner (1)", "  > Later"}},
                      TreeCase{"countsTakeInEveryLevelBelowAndAnEmptySubtreeShowsNoCount",
                               {{"Top", "", 0}, {"Middle", "Top", 0}, {"Deep", "Middle", 0}, {"Empty", "", 1}},
                               {{"Deep note", 0, "Deep"}, {"Deeper note", 1, "Deep"}},
                               {"Top", "Middle"},
                               {"# Documents", "v Top (2)", "  v Middle (2)", "    > Deep (2)", "> Empty"}},
                      TreeCase{"aFolderWhoseParentIsNotLoadedShowsAtTheTopLevel",
                               {{"Orphan", "?", 0}, {"Home", "", 1}},
                               {{"Inside", 0, "Orphan"}},
                               {"Orphan"},
                               {"# Documents", "v Orphan (1)", "  Inside", "> Home"}},
                      TreeCase{"aDocumentWhoseFolderIsNotLoadedShowsAtTheTopLevel",
                               {{"Home", "", 0}},
                               {{"Lost", 3, "?"}, {"Loose", 5}, {"Filed", 0, "Home"}},
                               {},
                               {"# Documents", "> Home (1)", "Lost", "Loose"}},
                      TreeCase{"aSharedDocumentLeavesTheTopLevelButStaysInItsFolder",
                               {{"Team", "", 0}},
                               {{"Shared loose", 0, "", true}, {"Shared filed", 1, "Team", true}, {"Mine", 2}},
                               {"Team"},
                               {"v Shared", "  v Shared by me", "    mine: Shared loose", "    mine: Shared filed",
                                "# Documents", "v Team (1)", "  Shared filed", "Mine"}}),
    [](const ::testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

TEST(NavigatorTree, ALoopOfParentLinksStillShowsEachFolderOnce)
{
    // Neither folder has a path to the top level, so a walk that starts only from folders without
    // a parent would show none of them, and one that follows links blindly would not end.
    Library library({{"A", "B", 0}, {"B", "A", 0}}, {{"In A", 0, "A"}});
    // Either folder may be the one the loop is cut at; both show, once each.
    const QStringList rows = describe(NavigatorTree::rows(library.input({"A", "B"})));

    // The four rows are the heading, A, B and the document in A. On failure the rows are printed
    // on one line, as the order depends on where the loop is cut.
    EXPECT_EQ(rows.size(), 4) << rows.join(u'|').toStdString();
    // The filter looks for the text anywhere in a line, so it matches at either depth and with or
    // without a count.
    EXPECT_EQ(rows.filter(QStringLiteral("v A")).size(), 1);
    EXPECT_EQ(rows.filter(QStringLiteral("v B")).size(), 1);
}

/// The search state of a section case: the query, the titles found (with a title-only match) and the
/// natural-language search's flag and status.
struct SectionCase
{
    const char *name;
    QString query;
    QStringList found;
    bool agenticSearching = false;
    QString status;
    QStringList rows;
    friend void PrintTo(const SectionCase &c, std::ostream *out) { *out << c.name; }
};

class SectionCases : public ::testing::TestWithParam<SectionCase>
{
};

// Two documents and no folders are enough here: Alpha is the newer, so the tree shows Alpha, Beta,
// and a different order in the results must come from the hits.
TEST_P(SectionCases, ShowWhatTheSearchStateCallsFor)
{
    const Library library({}, {{"Alpha", 0}, {"Beta", 1}});
    NavigatorTreeInput input = library.input();
    input.searchQuery = GetParam().query;
    // Hits are added in the order of the case and must be shown in that order, not by time:
    // "Beta", "Alpha" stays so although Alpha is newer.
    for (const QString &title : GetParam().found)
        input.searchResults.append({library.document(title), SearchMatchType::titleOnly()});
    input.isAgenticSearching = GetParam().agenticSearching;
    input.agenticSearchStatus = GetParam().status;

    EXPECT_EQ(describe(NavigatorTree::rows(input)), GetParam().rows);
}

// The cases fix an order of precedence: a running search shows only its progress, then come hits,
// then a status, then the empty message. The heading depends on the query alone, so a running
// search with a cleared field stands under "# Documents". A status left from an earlier search
// counts only while there is a query; without one the tree returns.
INSTANTIATE_TEST_SUITE_P(
    , SectionCases,
    ::testing::Values(
        SectionCase{"withoutAQueryTheTreeShows", "", {}, false, "", {"# Documents", "Alpha", "Beta"}},
        SectionCase{"anOldStatusAloneDoesNotHideTheTree",
                    "",
                    {},
                    false,
                    "Found 2 documents",
                    {"# Documents", "Alpha", "Beta"}},
        SectionCase{"hitsAreListedInTheirOrderWithTheirMatch",
                    "a",
                    {"Beta", "Alpha"},
                    false,
                    "",
                    {"# Results", "Beta [0]", "Alpha [0]"}},
        SectionCase{"noHitsShowTheEmptyMessage", "zz", {}, false, "", {"# Results", "no results"}},
        SectionCase{"noHitsAfterAnAISearchShowItsStatusInstead",
                    "zz",
                    {},
                    false,
                    "Found 3 documents",
                    {"# Results", "status: Found 3 documents"}},
        SectionCase{"hitsWinOverAStatus", "a", {"Alpha"}, false, "Found 3 documents", {"# Results", "Alpha [0]"}},
        SectionCase{"aRunningAISearchShowsOnlyItsProgress",
                    "a",
                    {"Alpha"},
                    true,
                    "Understanding your request...",
                    {"# Results", "progress: Understanding your request..."}},
        SectionCase{"aRunningAISearchShowsItsProgressEvenWithTheFieldCleared",
                    "",
                    {},
                    true,
                    "Understanding your request...",
                    {"# Documents", "progress: Understanding your request..."}}),
    [](const ::testing::TestParamInfo<SectionCase> &info) { return std::string(info.param.name); });

// Makes a shared entry with a fresh id, so it matches no loaded document and is shown from its own
// title alone.
SharedDocumentInfo entry(const QString &title)
{
    SharedDocumentInfo info;
    info.documentId = Uuid::text(Uuid::random());
    info.title = title;
    return info;
}

struct SharedCase
{
    const char *name;
    // Zero gives no invitation row at all; one and two differ in the plural.
    qsizetype invitations;
    QStringList byMe;
    QStringList withMe;
    std::array<bool, 3> expanded; ///< "Shared", "Shared by me", "Shared with me"
    QStringList rows;
    friend void PrintTo(const SharedCase &c, std::ostream *out) { *out << c.name; }
};

class SharedCases : public ::testing::TestWithParam<SharedCase>
{
};

TEST_P(SharedCases, SitAboveTheDocuments)
{
    // Built without a Library: no documents or folder service are set, so the documents section is
    // expected to be its heading alone.
    NavigatorTreeInput input;
    input.pendingInvitationCount = GetParam().invitations;
    for (const QString &title : GetParam().byMe)
        input.sharedByMe.append(entry(title));
    for (const QString &title : GetParam().withMe)
        input.sharedWithMe.append(entry(title));
    // Copies the flags in the order the field documents. The order matters for {true, false,
    // true}, which must close only "Shared by me".
    std::tie(input.sharedExpanded, input.sharedByMeExpanded, input.sharedWithMeExpanded) =
        std::tuple(GetParam().expanded[0], GetParam().expanded[1], GetParam().expanded[2]);

    EXPECT_EQ(describe(NavigatorTree::rows(input)), GetParam().rows);
}

// A group appears only if it has entries, so open flags with two empty lists give no "Shared" row.
// Closing the outer group hides the inner ones even when their own flags are open.
INSTANTIATE_TEST_SUITE_P(
    , SharedCases,
    ::testing::Values(SharedCase{"oneInvitationHasNoPlural",
                                 1,
                                 {},
                                 {},
                                 {true, true, true},
                                 {"@ 1 pending invitation", "# Documents"}},
                      SharedCase{"twoInvitationsHaveThePlural",
                                 2,
                                 {},
                                 {},
                                 {true, true, true},
                                 {"@ 2 pending invitations", "# Documents"}},
                      SharedCase{"bothListsInTheirOrderBelowTheInvitations",
                                 1,
                                 {"Mine 1", "Mine 2"},
                                 {"Theirs"},
                                 {true, true, true},
                                 {"@ 1 pending invitation", "v Shared", "  v Shared by me", "    mine: Mine 1",
                                  "    mine: Mine 2", "  v Shared with me", "    theirs: Theirs", "# Documents"}},
                      SharedCase{"onlySharedWithMeHoldsOnlyThatGroup",
                                 0,
                                 {},
                                 {"Theirs"},
                                 {true, true, true},
                                 {"v Shared", "  v Shared with me", "    theirs: Theirs", "# Documents"}},
                      SharedCase{
                          "closedGroupsHideWhatTheyHold",
                          0,
                          {"Mine"},
                          {"Theirs"},
                          {true, false, true},
                          {"v Shared", "  > Shared by me", "  v Shared with me", "    theirs: Theirs", "# Documents"}},
                      SharedCase{"aClosedSharedGroupHidesBothLists",
                                 0,
                                 {"Mine"},
                                 {"Theirs"},
                                 {false, true, true},
                                 {"> Shared", "# Documents"}}),
    [](const ::testing::TestParamInfo<SharedCase> &info) { return std::string(info.param.name); });

TEST(NavigatorTree, OwnDocumentsLeaveOutBothSharedListsAndKeepTheirOrder)
{
    const Library library({}, {{"One", 0}, {"Two", 1}, {"Three", 2}});
    SharedDocumentInfo withMe;
    // Only the id is filled in, so a document can be recognised as shared by nothing else. "Three"
    // is shared with the user and "One" by the user, which leaves "Two".
    withMe.documentId = Uuid::text(library.document(QStringLiteral("Three"))->id());
    SharedDocumentInfo byMe;
    byMe.documentId = Uuid::text(library.document(QStringLiteral("One"))->id());

    EXPECT_EQ(NavigatorTree::ownDocuments(library.list, {byMe}, {withMe}),
              QList<Document *>{library.document(QStringLiteral("Two"))});
}
/// A document given a new update time in a library: whether its row held its place, told from the rows shown.
struct NewTimeCase
{
    const char *name;
    QString title;
    int minutesAgo;
    bool holds;
    friend void PrintTo(const NewTimeCase &c, std::ostream *out) { *out << c.name; }
};

class NewTimeCases : public ::testing::TestWithParam<NewTimeCase>
{
};

TEST_P(NewTimeCases, HoldItsPlaceOnlyWhereASortWouldLeaveIt)
{
    // In "Work": Lead 1, Tie 5, Next 5, Last 9; at the top level: Top 2, Bottom 4 below the folder.
    const Library library(
        {{"Work"}},
        {{"Tie", 5, "Work"}, {"Lead", 1, "Work"}, {"Next", 5, "Work"}, {"Last", 9, "Work"}, {"Top", 2}, {"Bottom", 4}});
    // Taken before the time changes, with Work open so that each document named in a case has a
    // row to be found.
    const QList<NavigatorRow> shown = NavigatorTree::rows(library.input({"Work"}));
    Document *changed = library.document(GetParam().title);
    const auto row =
        std::find_if(shown.begin(), shown.end(), [&](const NavigatorRow &each) { return each.document == changed; });

    // The rows are not rebuilt, so holdsPlace can learn the new time only through the document
    // that the row points to.
    changed->setUpdatedAt(now.addSecs(-60 * GetParam().minutesAgo));

    EXPECT_EQ(NavigatorTree::holdsPlace(shown, int(row - shown.begin())), GetParam().holds);
    // Where the place is held, a full rebuild must give the same lines, so skipping it loses
    // nothing. The reverse is not checked, since a refusal may be merely cautious: Next moved to 9
    // ties with Last, and list order would still keep it first.
    if (GetParam().holds)
        EXPECT_EQ(describe(NavigatorTree::rows(library.input({"Work"}))), describe(shown));
}

// Only documents of the same folder count as neighbours. Last at 8 holds its place after Next at
// 5, although the row below it is Top at 2, which is newer but at the top level. Next at 7 fits
// between Tie at 5 and Last at 9; Lead at 6 falls behind Tie at 5.
INSTANTIATE_TEST_SUITE_P(, NewTimeCases,
                         ::testing::Values(NewTimeCase{"theLeaderSavedAgain", "Lead", 0, true},
                                           NewTimeCase{"theLeaderStillAhead", "Lead", 4, true},
                                           NewTimeCase{"theLeaderFallsBehind", "Lead", 6, false},
                                           NewTimeCase{"theLastComesFirst", "Last", 0, false},
                                           NewTimeCase{"theLastStillLast", "Last", 8, true},
                                           NewTimeCase{"aMiddleOneBetweenItsNeighbours", "Next", 7, true},
                                           NewTimeCase{"aMiddleOneOnTheTimeOfOneBeside", "Next", 9, false},
                                           NewTimeCase{"aTieBroken", "Tie", 3, true},
                                           NewTimeCase{"theOnlyOneOfTheTopLevelAhead", "Top", 0, true},
                                           NewTimeCase{"theTopLevelsLastComesFirst", "Bottom", 0, false}),
                         [](const ::testing::TestParamInfo<NewTimeCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
