/*
 * Drives the pending invitations sheet over a collaboration service whose backend is scripted. The
 * tests set the answers, show the sheet, and then read the rows, labels and buttons a user would
 * see or the calls the backend recorded. Showing the sheet starts a load, and accepting an
 * invitation sends a mutation and brings the list up to date, while a refused decline leaves both
 * the rows and the number of loads as they were. Answers arrive through the event loop, so the
 * tests wait on the state of the service or the sheet before checking what follows from them.
 */
#include "app/window/PendingInvitationsSheet.h"

#include "app/backend/support/ServiceFixture.h"

#include "app/collaboration/CollaborationService.h"
#include "app/window/InvitationRow.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString getPendingInvitations = QStringLiteral("sharing:getPendingInvitations");
const QString acceptInvitation = QStringLiteral("sharing:acceptInvitation");

// One invitation record as the backend sends it. The owner is Ann in all of them, which is where
// the expected label "From Ann" comes from.
QJsonObject invitation(const QString &documentId, const QString &title, const QString &permission)
{
    return {{QStringLiteral("documentId"), documentId},
            {QStringLiteral("documentTitle"), title},
            {QStringLiteral("ownerName"), QStringLiteral("Ann")},
            {QStringLiteral("permission"), permission},
            {QStringLiteral("invitedAt"), 1'700'000'000'000.0}};
}

/// The sheet over a collaboration service whose backend answers as a test scripts it.
class PendingInvitationsSheetTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        // The answers are scripted before configure, so that a load it starts already finds them.
        for (const QString &read : {QStringLiteral("sharing:getSharedByMe"), QStringLiteral("sharing:getSharedWithMe")})
            backend->answer(read, QJsonArray());
        backend->answer(
            getPendingInvitations,
            QJsonArray{invitation(QStringLiteral("DOC-1"), QStringLiteral("Plan"), QStringLiteral("write")),
                       invitation(QStringLiteral("DOC-2"), QStringLiteral("Budget"), QStringLiteral("admin"))});
        collaboration.configure(service.get(), QStringLiteral("user_me"));
    }

    void TearDown() override
    {
        // The sheet works on a reference to the collaboration service, so it goes before the
        // fixture below that service is torn down.
        sheet.reset();
        ServiceFixture::TearDown();
    }

    /// Shows the sheet and waits for the invitations it loads.
    void showSheet()
    {
        sheet = std::make_unique<PendingInvitationsSheet>(collaboration);
        sheet->show();
        // Waits for a list that is not empty, so this helper suits only tests whose backend still
        // answers with invitations; the test of the empty state builds the sheet itself.
        ASSERT_TRUE(waitUntil([&] { return !collaboration.pendingInvitations().isEmpty(); }));
    }

    /// The rows on show.
    QList<InvitationRow *> rows() const
    {
        QList<InvitationRow *> shown;
        for (InvitationRow *row : sheet->findChildren<InvitationRow *>()) {
            // isHidden looks at the row's own flag, not at whether its parents are on screen.
            if (!row->isHidden())
                shown.append(row);
        }
        return shown;
    }

    // Counts subscriptions of every kind, not only those for invitations, so tests compare it with
    // an earlier reading and not with a fixed number.
    int loads() const { return backend->callsOf(QStringLiteral("subscribe")).size(); }

    CollaborationService collaboration;
    std::unique_ptr<PendingInvitationsSheet> sheet;
};

TEST_F(PendingInvitationsSheetTest, ShowingTheSheetLoadsTheInvitationsIntoRows)
{
    showSheet();

    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Pending Invitations"));
    EXPECT_FALSE(sheet->showsEmptyState());
    ASSERT_EQ(rows().size(), 2);
    InvitationRow *first = rows().first();
    QStringList texts;
    for (const QLabel *label : first->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{"Plan", "From Ann"}));
    QStringList badges;
    for (const InvitationRow *row : rows()) {
        // The badges are read through accessible names: any other child of a row that gets such a
        // name would join this list and fail the comparison.
        for (const QWidget *child : row->findChildren<QWidget *>()) {
            if (!child->accessibleName().isEmpty())
                badges.append(child->accessibleName());
        }
    }
    EXPECT_EQ(badges, (QStringList{"Can edit", "Can view"})); // a level the app does not know reads as view
}

TEST_F(PendingInvitationsSheetTest, EachShowingLoadsAgain)
{
    showSheet();
    const int first = loads();
    sheet->hide();
    sheet->show();

    EXPECT_TRUE(waitUntil([&] { return loads() > first; }));
}

TEST_F(PendingInvitationsSheetTest, AcceptingTheLastInvitationLeavesTheSheetOpenOnTheEmptyState)
{
    showSheet();
    // Changed before the click, so that the load after the acceptance brings an empty list.
    backend->answer(getPendingInvitations, QJsonArray());
    QList<bool> formEnabled;
    // Records the Done button at each change of the loading state: disabled when the answer is
    // sent, enabled again when it is through, hence false then true.
    QObject::connect(sheet.get(), &PendingInvitationsSheet::isLoadingChanged,
                     [&] { formEnabled.append(sheet->doneButton()->isEnabled()); });

    rows().first()->acceptButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));

    EXPECT_EQ(formEnabled, (QList<bool>{false, true}));
    const QList<BackendCall> calls = backend->callsOf(QStringLiteral("mutation"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().name, acceptInvitation);
    EXPECT_EQ(calls.first().args->value(QStringLiteral("documentId")).toString(), QStringLiteral("DOC-1"));
    EXPECT_TRUE(waitUntil([&] { return sheet->showsEmptyState(); }));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PendingInvitationsSheetTest, AFailedAnswerShowsNothingAndKeepsTheInvitation)
{
    showSheet();
    backend->fail(QStringLiteral("sharing:declineInvitation"), std::make_exception_ptr(BackendClientError("Refused")));
    // The reading before the click shows afterwards that a refused answer causes no new load.
    const int before = loads();

    rows().last()->declineButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));

    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(loads(), before);
    EXPECT_TRUE(rows().last()->acceptButton()->isEnabled());
    EXPECT_TRUE(sheet->doneButton()->isEnabled());
}

TEST_F(PendingInvitationsSheetTest, WithoutInvitationsTheEmptyStateShows)
{
    backend->answer(getPendingInvitations, QJsonArray());
    sheet = std::make_unique<PendingInvitationsSheet>(collaboration);
    sheet->show();

    // Checked at once, without a wait: the sheet has to start on the empty state and not only
    // reach it after the load.
    EXPECT_TRUE(sheet->showsEmptyState());
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("No Pending Invitations")));
    EXPECT_TRUE(texts.contains(QStringLiteral("You'll see invitations here when someone shares a document with you.")));
    EXPECT_TRUE(rows().isEmpty());
}
} // namespace
