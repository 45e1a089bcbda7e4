/*
 * Checks what the navigator's rows say, that they can be painted, and how the model passes from
 * one list of rows to the next. The text checks call the row delegate and the permission badge
 * directly, without a view. The painting test fills a model with many kinds of row and grabs a
 * real view over it. The last part sets two lists on one model and compares the kind of change it
 * reports with the signals it sends and with where persistent indexes end up.
 */
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorRowDelegate.h"
#include "app/window/NavigatorView.h"
#include "app/window/PermissionBadge.h"

#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {
// One shared entry and the second line expected for it; an empty optional expects no line at all,
// which is not the same as an empty text.
struct SubtitleCase
{
    const char *name;
    bool isOwner;
    // Filled in for every case, but it shows in the expected text only for the owner's own
    // documents.
    qint64 collaborators;
    std::optional<QString> ownerName;
    std::optional<QString> subtitle;
    // GoogleTest finds this by argument lookup and prints the case's name rather than its raw
    // contents.
    friend void PrintTo(const SubtitleCase &c, std::ostream *out) { *out << c.name; }
};

class SubtitleCases : public ::testing::TestWithParam<SubtitleCase>
{
};

TEST_P(SubtitleCases, SayWhoShares)
{
    SharedDocumentInfo info;
    info.collaboratorCount = GetParam().collaborators;
    info.ownerName = GetParam().ownerName;

    EXPECT_EQ(NavigatorRowDelegate::sharedSubtitle(info, GetParam().isOwner), GetParam().subtitle);
}

// Only a count of 1 takes the singular, so 0 reads "0 collaborators". Without an owner name the
// line is left out instead of reading "by" with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    , SubtitleCases,
    ::testing::Values(SubtitleCase{"oneCollaborator", true, 1, std::nullopt, QStringLiteral("1 collaborator")},
                      SubtitleCase{"noCollaborators", true, 0, std::nullopt, QStringLiteral("0 collaborators")},
                      SubtitleCase{"twoCollaborators", true, 2, std::nullopt, QStringLiteral("2 collaborators")},
                      SubtitleCase{"theOwnersNameForOthersDocuments", false, 0, QStringLiteral("Ann"),
                                   QStringLiteral("by Ann")},
                      SubtitleCase{"nothingWithoutAnOwnerName", false, 0, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<SubtitleCase> &info) { return std::string(info.param.name); });

TEST(NavigatorRows, TheSecondLineSaysWhyADocumentMatched)
{
    using Line = NavigatorRowDelegate::MatchLine;
    // Packs a line into "semantic|label|text", with 1 for a semantic match and 0 otherwise. A
    // missing line gives an empty string, which no real line can give because its two bars remain.
    // Label and text are filled in by one call, so a percent sign in the label is not taken for a
    // place marker.
    const auto line = [](const std::optional<SearchMatchType> &matchType) {
        const std::optional<Line> made = NavigatorRowDelegate::matchLine(matchType);
        return made ? QStringLiteral("%1|%2|%3").arg(made->semantic).arg(made->label, made->text) : QString();
    };

    // A match in title and body looks the same as one in the body alone. A semantic match has no
    // label, hence the two bars side by side, and a title match needs no explanation.
    EXPECT_EQ(line(SearchMatchType::both(QStringLiteral("a snippet"))), QStringLiteral("0|Content match:|a snippet"));
    EXPECT_EQ(line(SearchMatchType::contentOnly(QStringLiteral("a snippet"))),
              QStringLiteral("0|Content match:|a snippet"));
    EXPECT_EQ(line(SearchMatchType::semantic(QStringLiteral("it is about budgets"))),
              QStringLiteral("1||it is about budgets"));
    EXPECT_EQ(line(SearchMatchType::titleOnly()), QString());
    EXPECT_EQ(line(std::nullopt), QString());
}

TEST(NavigatorRows, EachPermissionHasItsLabel)
{
    EXPECT_EQ(PermissionBadge::label(DocumentPermission::read), QStringLiteral("Can view"));
    EXPECT_EQ(PermissionBadge::label(DocumentPermission::write), QStringLiteral("Can edit"));
    EXPECT_EQ(PermissionBadge::label(DocumentPermission::manage), QStringLiteral("Can manage"));
}

// The grabs prove only that painting runs and gives a picture, not how it looks. The wrapping is
// checked through the row's height.
TEST(NavigatorRows, EveryKindOfRowIsDrawnAndALongTitleWraps)
{
    Document document(Uuid::random(), QUuid(),
                      QStringLiteral("A title long enough to need a second line in a narrow list"), QStringLiteral("/"),
                      QUuid(), 1, std::nullopt);
    Folder folder(Uuid::random(), QUuid(), QStringLiteral("Work"), FolderColor::pink, QUuid(), 0);
    SharedDocumentInfo shared;
    shared.title = QStringLiteral("Shared plan");
    shared.ownerName = QStringLiteral("Ann");
    shared.permission = DocumentPermission::read;
    using Kind = NavigatorRow::Kind;
    NavigatorModel model;
    // The order matters: the height check at the end asks for index 6, the plain document row. A
    // row inserted above it would make that check measure something else.
    model.setRows({{.kind = Kind::invitations, .text = QStringLiteral("2 pending invitations"), .count = 2},
                   {.kind = Kind::sharedGroup, .text = QStringLiteral("Shared"), .expanded = true},
                   {.kind = Kind::sharedWithMeGroup, .depth = 1, .text = QStringLiteral("Shared with me")},
                   {.kind = Kind::sharedEntry, .depth = 2, .text = shared.title, .shared = shared},
                   {.kind = Kind::sectionTitle, .text = QStringLiteral("Results")},
                   {.kind = Kind::folder, .text = folder.name(), .folder = &folder, .count = 3, .expanded = true},
                   {.kind = Kind::document, .depth = 1, .document = &document},
                   {.kind = Kind::document,
                    .document = &document,
                    .matchType = SearchMatchType::semantic(QStringLiteral("a reason"))},
                   {.kind = Kind::document,
                    .document = &document,
                    .matchType = SearchMatchType::both(QStringLiteral("a snippet"))},
                   {.kind = Kind::searchProgress, .text = QStringLiteral("Understanding your request...")},
                   {.kind = Kind::searchStatus, .text = QStringLiteral("Found 2 documents")},
                   {.kind = Kind::noResults, .text = QStringLiteral("No matching documents")}});
    NavigatorView view(model);
    // The narrow width is what forces the long title onto a second line.
    view.resize(220, 900);
    view.show();

    EXPECT_FALSE(view.grab().isNull());
    // The same rows are painted once more in edit mode, with the document ticked that three of
    // them show.
    model.setEditMode(true);
    model.setTickedIds({document.id()});
    EXPECT_FALSE(view.grab().isNull());
    const int line = view.fontMetrics().height();
    EXPECT_GT(view.visualRect(model.index(6)).height(), 2 * line); // two lines of title and the padding
}
/// Rows written as letters, one document each, and the rows they turn into; a small letter is the same document
/// under another title.
struct RowsChangeCase
{
    const char *name;
    const char *before;
    // Written like the list before; a small letter here stands for a changed row text.
    const char *after;
    // What setRows must return for the step, which also decides the signals the test expects.
    NavigatorModel::Change change;
    friend void PrintTo(const RowsChangeCase &c, std::ostream *out) { *out << c.name; }
};

class RowsChangeCases : public ::testing::TestWithParam<RowsChangeCase>
{
protected:
    // Makes the documents A to F. No starting list uses F, so it serves as the newcomer in the
    // cases that add or replace a row.
    RowsChangeCases()
    {
        for (char letter = 'A'; letter <= 'F'; ++letter) {
            m_documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), QString(QChar(letter)),
                                                             QStringLiteral("/"), QUuid(), 1, std::nullopt));
        }
    }

    // Puts a section title in front, so the first letter is row 1. The row's text keeps the letter
    // as written while its document is found ignoring case: "b" is document B with another text.
    QList<NavigatorRow> rows(const QString &letters) const
    {
        QList<NavigatorRow> made{{.kind = NavigatorRow::Kind::sectionTitle, .text = QStringLiteral("Documents")}};
        for (const QChar letter : letters)
            made.append({.kind = NavigatorRow::Kind::document, .text = letter, .document = document(letter)});
        return made;
    }

    // Turns a letter into an index, so "c" becomes C and gives 2. Only A to F, in either case, are
    // in range.
    Document *document(QChar letter) const { return m_documents[letter.toUpper().unicode() - 'A'].get(); }

private:
    std::vector<std::unique_ptr<Document>> m_documents;
};

// Persistent indexes and signal spies are set up between the two calls of setRows, so that they
// record only the change under test.
TEST_P(RowsChangeCases, TheViewFollowsEachRowAndOnlyAnUnrelatedChangeResetsIt)
{
    const QString before = QString::fromLatin1(GetParam().before);
    const QString after = QString::fromLatin1(GetParam().after);
    NavigatorModel model;
    // Attached before the first rows are set, so it watches both calls and aborts the test when
    // the model breaks the rules of its interface.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rows(before));
    // The view's hold on every row, as a selection would hold it.
    QList<QPersistentModelIndex> held;
    // Starts at 1 to leave out the section title, so held[0] belongs to the first letter.
    for (int i = 1; i <= before.size(); ++i)
        held.append(model.index(i));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy redraws(&model, &QAbstractItemModel::dataChanged);

    EXPECT_EQ(model.setRows(rows(after)), GetParam().change);

    for (int i = 0; i < after.size(); ++i)
        EXPECT_EQ(model.rowOf(document(after[i])), i + 1) << after[i].toLatin1();
    EXPECT_EQ(resets.size(), GetParam().change == NavigatorModel::Change::reset ? 1 : 0);
    // A reset makes persistent indexes invalid, so there is nothing left to follow.
    if (GetParam().change == NavigatorModel::Change::reset)
        return;
    // A redraw is expected exactly when the new list has a small letter: "EAbCD" differs from its
    // capitals and must redraw, a plain move such as "EABCD" must not.
    EXPECT_EQ(redraws.isEmpty(), after == after.toUpper());
    // When "ABCDE" becomes "EABCD", the index held on A must go from row 1 to row 2 and the one on
    // E from row 5 to row 1.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(held[i].row(), model.rowOf(document(before[i]))) << before[i].toLatin1();
}

// One row changing place counts as moved, even if a row is retitled in the same step. Two rows
// moving, as in "EDABC", reset the model although the documents are the same, and so does any
// document added or replaced.
INSTANTIATE_TEST_SUITE_P(
    , RowsChangeCases,
    ::testing::Values(RowsChangeCase{"unchanged", "ABCDE", "ABCDE", NavigatorModel::Change::unchanged},
                      RowsChangeCase{"lastToTheTop", "ABCDE", "EABCD", NavigatorModel::Change::moved},
                      RowsChangeCase{"middleToTheTop", "ABCDE", "CABDE", NavigatorModel::Change::moved},
                      RowsChangeCase{"firstDownOne", "ABCDE", "BACDE", NavigatorModel::Change::moved},
                      RowsChangeCase{"firstToTheBottom", "ABCDE", "BCDEA", NavigatorModel::Change::moved},
                      RowsChangeCase{"middleDown", "ABCDE", "ACDBE", NavigatorModel::Change::moved},
                      RowsChangeCase{"retitled", "ABCDE", "AbCDE", NavigatorModel::Change::redrawn},
                      RowsChangeCase{"movedAndRetitled", "ABCDE", "EAbCD", NavigatorModel::Change::moved},
                      RowsChangeCase{"movedRetitled", "ABCDE", "eABCD", NavigatorModel::Change::moved},
                      RowsChangeCase{"twoMoved", "ABCDE", "EDABC", NavigatorModel::Change::reset},
                      RowsChangeCase{"reversed", "ABCDE", "EDCBA", NavigatorModel::Change::reset},
                      RowsChangeCase{"oneAdded", "ABCDE", "ABCDEF", NavigatorModel::Change::reset},
                      RowsChangeCase{"oneReplaced", "ABCDE", "ABFDE", NavigatorModel::Change::reset},
                      RowsChangeCase{"oneReplacedAndMoved", "ABCDE", "FABDE", NavigatorModel::Change::reset}),
    [](const ::testing::TestParamInfo<RowsChangeCase> &info) { return std::string(info.param.name); });

} // namespace
