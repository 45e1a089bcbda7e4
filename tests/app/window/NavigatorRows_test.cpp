#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorRowDelegate.h"
#include "app/window/NavigatorView.h"
#include "app/window/PermissionBadge.h"

#include "platform/Uuid.h"

#include "support/TestSupport.h"

namespace {
struct SubtitleCase
{
    const char *name;
    bool isOwner;
    qint64 collaborators;
    std::optional<QString> ownerName;
    std::optional<QString> subtitle;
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
    const auto line = [](const std::optional<SearchMatchType> &matchType) {
        const std::optional<Line> made = NavigatorRowDelegate::matchLine(matchType);
        return made ? QStringLiteral("%1|%2|%3").arg(made->semantic).arg(made->label, made->text) : QString();
    };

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
    view.resize(220, 900);
    view.show();

    EXPECT_FALSE(view.grab().isNull());
    model.setEditMode(true);
    model.setTickedIds({document.id()});
    EXPECT_FALSE(view.grab().isNull());
    const int line = view.fontMetrics().height();
    EXPECT_GT(view.visualRect(model.index(6)).height(), 2 * line); // two lines of title and the padding
}
} // namespace
