/*
 * Tests the sheet that shares a document, its permission chips and the navigator menu items that
 * lead to it. The sheet tests script a fake backend, let the collaboration service load from it,
 * and read the sheet's visible labels, rows and buttons. The service keeps a single list of
 * current collaborators for whichever document was loaded last, so several tests put another
 * document's people into it, early or late, and check that the sheet shows only its own. The
 * chip's look is tested apart from the sheet by rendering it into an image and comparing single
 * pixels.
 */
#include "app/window/ShareDocumentSheet.h"

#include "app/backend/support/ServiceFixture.h"

#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "app/collaboration/CollaborationService.h"
#include "app/window/CollaboratorRow.h"
#include "app/window/NavigatorMenus.h"
#include "app/window/PermissionChip.h"
#include "app/window/ShareSheetStyle.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {
const QString doc = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString getCollaborators = QStringLiteral("sharing:getCollaborators");

// One collaborator record, always with the permission "write". Without a name the displayName key
// is left out altogether instead of being sent empty.
QJsonObject person(const QString &id, const QString &email, const QString &status, const QString &name = {})
{
    QJsonObject entry{{QStringLiteral("id"), id},
                      {QStringLiteral("email"), email},
                      {QStringLiteral("permission"), QStringLiteral("write")},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("invitedAt"), 1'700'000'000'000.0}};
    if (!name.isEmpty())
        entry.insert(QStringLiteral("displayName"), name);
    return entry;
}

// The answer to getCollaborators. The owner's record has no display name, so "Ada Lovelace" on the
// sheet can only come from the signed-in user handed to it in showSheet.
QJsonObject collaborators(const QJsonArray &people)
{
    return {{QStringLiteral("owner"), QJsonObject{{QStringLiteral("userId"), QStringLiteral("me")},
                                                  {QStringLiteral("email"), QStringLiteral("me@example.com")},
                                                  {QStringLiteral("isOwner"), true}}},
            {QStringLiteral("collaborators"), people}};
}

/// The sheet over a collaboration service whose backend answers as a test scripts it; the user owns doc.
class ShareDocumentSheetTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        // Listing doc among the documents shared by the user is what makes the user its owner for
        // the service; the owner's controls on the sheet depend on it.
        backend->answer(QStringLiteral("sharing:getSharedByMe"),
                        QJsonArray{QJsonObject{{QStringLiteral("documentId"), doc},
                                               {QStringLiteral("title"), QStringLiteral("Plan")},
                                               {QStringLiteral("collaboratorCount"), 2},
                                               {QStringLiteral("updatedAt"), 0.0}}});
        backend->answer(QStringLiteral("sharing:getSharedWithMe"), QJsonArray());
        collaboration.configure(service.get(), QStringLiteral("me"));
        // Run to its end here, so the ownership is known before a test opens the sheet.
        runTask(collaboration.loadSharedDocuments());
    }

    void TearDown() override
    {
        // The sheet refers to the collaboration service, so it goes before the fixture tears down
        // what that service works on.
        sheet.reset();
        ServiceFixture::TearDown();
    }

    // Returns without waiting for the load, so a test can look at the sheet before the people
    // arrive. When a sheet is already open, the new one is built before the assignment destroys
    // the old one.
    void showSheet()
    {
        sheet = std::make_unique<ShareDocumentSheet>(
            collaboration, doc, SignInUser{QStringLiteral("me"), QStringLiteral("me@example.com"), QStringLiteral("Ada Lovelace")});
        sheet->show();
    }

    /// The texts of the visible labels, in order.
    QStringList texts() const
    {
        QStringList shown;
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            // Relative to the sheet, so labels in hidden sections are left out whether or not the
            // sheet itself is on screen.
            if (label->isVisibleTo(sheet.get()))
                shown.append(label->text());
        }
        return shown;
    }

    CollaborationService collaboration;
    std::unique_ptr<ShareDocumentSheet> sheet;
};
} // namespace

TEST(ShareDocumentSheet, AddressesAreCheckedExactlyAsTyped)
{
    EXPECT_TRUE(ShareDocumentSheet::isValidAddress(QStringLiteral("Bo.Smith+x@Example.co")));
    for (const char *bad : {" bo@example.com", "bo@example.com ", "bo@example", "bo@example.c", "b o@example.com",
                            "bo@@example.com", ""})
        EXPECT_FALSE(ShareDocumentSheet::isValidAddress(QString::fromLatin1(bad))) << bad;
}

TEST_F(ShareDocumentSheetTest, ShowsOnlyTheCollaboratorsLoadedForItsDocument)
{
    // Another document's people are in the service's list when the sheet opens.
    backend->answer(getCollaborators, collaborators({person("x", "other@example.com", "accepted")}));
    runTask(collaboration.loadCollaborators(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002")));
    backend->answer(getCollaborators, collaborators({person("c1", "bo@example.com", "pending"),
                                                     person("c2", "cy@example.com", "accepted", "<b>Cy</b>")}));
    showSheet();
    // Looked at before the sheet's own load is through, when the service's list is still the other
    // document's.
    EXPECT_FALSE(texts().contains(QStringLiteral("other@example.com")));
    ASSERT_TRUE(waitUntil([&] { return sheet->showsCollaborators(); }));

    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains(QStringLiteral("Ada Lovelace")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Owner")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Pending")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>Cy</b>")));
    EXPECT_FALSE(shown.contains(QStringLiteral("other@example.com")));
    // Every label has to be plain text, hidden ones too: with Qt's automatic format the name
    // "<b>Cy</b>" would show as a bold Cy.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet->stopSharingButton()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->findChildren<QToolButton *>().size(), 2); // the owner manages every row
    EXPECT_EQ(sheet->selectedPermission(), DocumentPermission::write);
    EXPECT_EQ(sheet->size(), QSize(440, 580));
}

TEST_F(ShareDocumentSheetTest, AFailedLoadShowsItsErrorAndNoOneElse)
{
    // Another document's people are in the service's list.
    backend->answer(getCollaborators, collaborators({person("x", "other@example.com", "accepted")}));
    runTask(collaboration.loadCollaborators(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002")));
    // The scripted answer is withdrawn first, so that the sheet's load meets the failure.
    backend->forgetAnswer(getCollaborators);
    backend->fail(getCollaborators, std::make_exception_ptr(BackendClientError(QStringLiteral("No route"))));
    // The second sheet's load fails as the first did: the service's error text does not change.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        showSheet();
        // The end of a failed load is seen by the progress bar going away, because
        // showsCollaborators stays false.
        ASSERT_TRUE(waitUntil([&] { return sheet->findChildren<QProgressBar *>().isEmpty(); }));
        EXPECT_FALSE(sheet->showsCollaborators());
        EXPECT_FALSE(texts().contains(QStringLiteral("other@example.com")));
        // Exactly one label may carry the error, so it is neither lost nor shown twice; on failure
        // all visible texts are printed.
        EXPECT_TRUE(texts().filter(QStringLiteral("No route")).size() == 1) << texts().join(u'|').toStdString();
        EXPECT_FALSE(sheet->stopSharingButton()->isVisibleTo(sheet.get()));
    }
}

TEST_F(ShareDocumentSheetTest, AnActionsReloadAfterAFailedLoadShowsThisDocumentsPeople)
{
    backend->fail(getCollaborators, std::make_exception_ptr(BackendClientError(QStringLiteral("No route"))));
    showSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->findChildren<QProgressBar *>().isEmpty(); }));
    // A null exception takes the scripted failure back, so the next load gets the answer set
    // below.
    backend->fail(getCollaborators, nullptr);
    backend->answer(getCollaborators, collaborators({person("c1", "bo@example.com", "pending")}));
    sheet->emailField()->setText(QStringLiteral("bo@example.com"));
    // A sent invitation makes the list load again, and that reload, not a new opening of the
    // sheet, has to replace the error with the people.
    sheet->invite();
    ASSERT_TRUE(waitUntil([&] { return sheet->showsCollaborators(); }));
    EXPECT_TRUE(texts().contains(QStringLiteral("bo@example.com")));
    EXPECT_TRUE(texts().filter(QStringLiteral("No route")).isEmpty());
}

/// Where the closed sheet's late answer comes from: its own load, or the reload of an invitation sent from it.
class ShareSheetsOneAfterTheOther : public ShareDocumentSheetTest, public ::testing::WithParamInterface<bool>
{
};

// A sheet closed while its document's people were on their way: they arrive while the next document's sheet is
// open, and that sheet keeps showing its own document's people.
TEST_P(ShareSheetsOneAfterTheOther, ALateAnswerForTheClosedSheetIsNotShownInTheOpenOne)
{
    const bool byInvitation = GetParam();
    const QString other = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
    const std::shared_ptr<ConvexService> patient = makeTestGateway(QStringLiteral("local:test"), connector, 5s);
    collaboration.configure(patient.get(), QStringLiteral("me"));
    auto first = std::make_unique<ShareDocumentSheet>(collaboration, other, std::nullopt);
    if (byInvitation) {
        // The first load is answered with nobody, so the sheet settles; the answer is then
        // forgotten, which leaves the reload after the invitation waiting.
        backend->answer(getCollaborators, collaborators({}));
        first->show();
        ASSERT_TRUE(waitUntil([&] { return first->showsCollaborators(); }));
        backend->forgetAnswer(getCollaborators);
        first->emailField()->setText(QStringLiteral("other@example.com"));
        first->invite();
    } else {
        first->show();
    }
    // Goes on only when the latest subscription asks for the other document's people, so that the
    // one kept below is not some other request.
    ASSERT_TRUE(waitUntil([&] {
        return backend->lastSubscription() && backend->lastSubscription()->name == getCollaborators
               && backend->lastSubscription()->args.value_or(QJsonObject()).value("documentId") == other;
    }));
    // Kept past the sheet's end, so that the test can deliver its value once the next sheet is
    // open.
    const std::shared_ptr<FakeSubscription> late = backend->lastSubscription();
    first.reset();

    backend->answer(getCollaborators, collaborators({person("c1", "bo@example.com", "accepted")}));
    showSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->showsCollaborators(); }));
    late->values.yield(collaborators({person("x", "other@example.com", "accepted")}));
    // The result is not checked: the service may take the late list or drop it, and in either case
    // the open sheet must not show it. The wait only gives the value up to a second to get
    // through.
    waitUntil([&] { return collaboration.currentCollaborators().size() == 1
                           && collaboration.currentCollaborators().first().id == u"x"; }, 1s);

    EXPECT_TRUE(texts().contains(QStringLiteral("bo@example.com")));
    EXPECT_FALSE(texts().contains(QStringLiteral("other@example.com")));
    qsizetype rows = 0;
    // Only visible rows count, since rows already replaced may still be children of the sheet.
    for (const CollaboratorRow *row : sheet->findChildren<CollaboratorRow *>())
        rows += row->isVisibleTo(sheet.get()) ? 1 : 0;
    EXPECT_EQ(rows, 1);
}

// The parameter false becomes the case "load" and true becomes "invitationReload".
INSTANTIATE_TEST_SUITE_P(, ShareSheetsOneAfterTheOther, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "invitationReload" : "load"); });

TEST_F(ShareDocumentSheetTest, RowsWearTheirAvatarColourAndPermissionMenusTheirSymbols)
{
    // The first two share an address under different names, so their equal colours below show that
    // the colour follows the address and not the name.
    backend->answer(getCollaborators,
                    collaborators({person("c1", "bo@example.com", "accepted", "Bo"),
                                   person("c2", "bo@example.com", "declined", "Someone Else"),
                                   person("c3", "cy@example.com", "accepted")}));
    showSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->showsCollaborators(); }));
    QList<CollaboratorRow *> rows = sheet->findChildren<CollaboratorRow *>();
    rows.removeIf([&](const CollaboratorRow *row) { return !row->isVisibleTo(sheet.get()); }); // rows replaced
    ASSERT_EQ(rows.size(), 3);
    const QList<QColor> palette = ShareSheetStyle::avatarPalette(false);
    EXPECT_EQ(palette.size(), 11);
    for (const CollaboratorRow *row : rows)
        EXPECT_TRUE(palette.contains(row->avatarColor()));
    EXPECT_EQ(rows[0]->avatarColor(), rows[1]->avatarColor()); // the same address

    QMenu *menu = rows[0]->findChild<QToolButton *>()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        items.append(action->text());
        if (action->text() != QStringLiteral("Remove")) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
            // Each record from person carries "write", so "Can edit" is the entry in force and the
            // only permission that cannot be chosen.
            EXPECT_EQ(action->isEnabled(), action->text() != QStringLiteral("Can edit")); // the current permission
        }
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Can view"), QStringLiteral("Can edit"), QStringLiteral("Can manage"),
                                  QStringLiteral("Remove")}));
    const QList<QLabel *> labels = sheet->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return !label->pixmap().isNull(); // the header's "person.2"
    }));
}

TEST_F(ShareDocumentSheetTest, ClickingAChipSelectsItAlone)
{
    backend->answer(getCollaborators, collaborators({}));
    showSheet();
    const QList<PermissionChip *> chips = sheet->findChildren<PermissionChip *>();
    ASSERT_EQ(chips.size(), 3);
    // Each chip is clicked in turn and all three are checked after each click, so a chip that
    // stays selected beside the new one is caught.
    for (PermissionChip *clicked : chips) {
        clicked->click();
        EXPECT_EQ(sheet->selectedPermission(), clicked->permission());
        for (const PermissionChip *chip : chips)
            EXPECT_EQ(chip->isSelected(), chip == clicked);
    }
}

// One look of a chip: whether it is selected, the palette it is drawn with, and the greys expected
// at two pixels.
struct ChipLookCase
{
    const char *name;
    bool selected;
    bool dark;
    int fill;   ///< the grey of the capsule's inside over the sheet's background
    int border; ///< the grey where the border line lies, over the same
};

class PermissionChipLook : public ::testing::TestWithParam<ChipLookCase>
{
};

// Renders a lone chip over a plain background and samples its inside and its top edge.
TEST_P(PermissionChipLook, FillsAndBordersTheCapsule)
{
    PermissionChip chip(DocumentPermission::read);
    QPalette palette = chip.palette();
    const QColor background = GetParam().dark ? Qt::black : Qt::white;
    // Window and WindowText are set as opposites, black and white, so each expected colour is a
    // pure grey and the red channel alone is enough to compare.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, GetParam().dark ? Qt::white : Qt::black);
    chip.setPalette(palette);
    chip.setSelected(GetParam().selected);
    chip.resize(chip.sizeHint());
    QImage image(chip.size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren alone leaves out the widget's window background, so the translucent fill and
    // border blend with the colour the image was filled with.
    chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The middle column keeps clear of the rounded ends; there row 3 lies inside the capsule and
    // row 0 on its top edge.
    const int middle = chip.width() / 2;
    EXPECT_NEAR(image.pixelColor(middle, 3).red(), GetParam().fill, 2);
    // The edge gets a wider tolerance than the inside because its value depends on how
    // antialiasing covers the pixel.
    EXPECT_NEAR(image.pixelColor(middle, 0).red(), GetParam().border, 8);
}

// The plain light inside is 255 × 0.97, about 247. At its edge the fill covers half the pixel, 255
// × 0.985 or about 251, and the border takes a tenth off that, which gives 226. A selected chip's
// half covered edge lies midway between black and white, at 128.
INSTANTIATE_TEST_SUITE_P(, PermissionChipLook,
                         ::testing::Values(// no border: the edge is the fill's own, half covered
                                           ChipLookCase{"selectedLight", true, false, 0, 128},
                                           ChipLookCase{"selectedDark", true, true, 255, 128},
                                           // black at 3 % inside, a border of black at 10 %
                                           ChipLookCase{"plainLight", false, false, 247, 226},
                                           // white at 6 % inside, a border of white at 20 %
                                           ChipLookCase{"plainDark", false, true, 15, 55}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShareDocumentSheetTest, InviteSendsTheAddressAsTypedAndEmptiesTheField)
{
    backend->answer(getCollaborators, collaborators({}));
    showSheet();
    // The leading space alone makes the address invalid, as it is not trimmed.
    sheet->emailField()->setText(QStringLiteral(" bo@example.com"));
    EXPECT_FALSE(sheet->inviteButton()->isEnabled());
    // Called directly, past the disabled button: invite checks the address itself and reports the
    // error.
    sheet->invite();
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("Please enter a valid email address"));

    sheet->emailField()->setText(QStringLiteral("Bo@Example.com"));
    EXPECT_TRUE(sheet->inviteButton()->isEnabled());
    sheet->selectPermission(DocumentPermission::manage);
    sheet->invite();
    // The address is still valid here, so only the running send can have disabled the button.
    EXPECT_FALSE(sheet->inviteButton()->isEnabled()); // busy
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    // The message from the refused first attempt has to be gone after the successful one.
    EXPECT_EQ(sheet->errorMessage(), std::nullopt);
    EXPECT_TRUE(sheet->emailField()->text().isEmpty());
    const QList<BackendCall> sent = backend->callsOf(QStringLiteral("mutation"));
    // One call in all, so the attempt with the invalid address never reached the backend.
    ASSERT_EQ(sent.size(), 1);
    // The whole argument object is compared: the address keeps its capitals, and the permission is
    // the one selected just before, not the default "write".
    EXPECT_EQ(sent.first().args, (QJsonObject{{QStringLiteral("documentId"), doc},
                                              {QStringLiteral("email"), QStringLiteral("Bo@Example.com")},
                                              {QStringLiteral("permission"), QStringLiteral("manage")}}));
}

// Both menus are built with sharing available and unavailable. Their first item has to stay in the
// menu either way, disabled and with a tooltip giving the reason when sharing cannot work.
TEST(NavigatorSharingMenus, ShareItemsOpenTheSheetOnlyWhereOthersCanBeReached)
{
    SharedDocumentInfo info;
    info.documentId = doc;
    for (const bool available : {true, false}) {
        const NavigatorMenuItem manage = NavigatorMenus::ownerEntryMenu(info, available).first();
        EXPECT_EQ(manage.enabled, available);
        EXPECT_EQ(manage.toolTip, available ? QString() : QStringLiteral("Sharing needs a shared Folivo server (see docs/BACKEND.md)"));
        // Null is passed for the first two arguments; only the first item is looked at, and its
        // state has to follow the available flag alone.
        const NavigatorMenuItem share = NavigatorMenus::documentMenu(nullptr, nullptr, available).first();
        EXPECT_EQ(share.title, QStringLiteral("Share"));
        EXPECT_EQ(share.enabled, available);
        EXPECT_EQ(share.toolTip, manage.toolTip);
    }
}
