/*
 * Shows the service's unanswered share invitations as rows and sends the user's accept or decline.
 * Both buttons of a row lead to one path: the form is disabled, a coroutine awaits the service,
 * and the form is enabled again when it ends. Rows are not edited in place; the service's change
 * signal rebuilds them all and picks the list or the empty page.
 */
#include "app/window/PendingInvitationsSheet.h"

#include "app/collaboration/CollaborationService.h"
#include "app/window/InvitationRow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int emptyStateSpacing = 8;

QWidget *emptyState(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(emptyStateSpacing);
    // This stretch and the one after the labels share the spare height, which centres the block.
    layout->addStretch();
    auto *mark = new QLabel(QStringLiteral("\u2709"), page);
    QFont markFont = mark->font();
    markFont.setPointSizeF(markFont.pointSizeF() * 3);
    mark->setFont(markFont);
    mark->setForegroundRole(QPalette::PlaceholderText);
    auto *title = new QLabel(QStringLiteral("No Pending Invitations"), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *description =
        new QLabel(QStringLiteral("You'll see invitations here when someone shares a document with you."), page);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : {mark, title, description}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
    return page;
}

/// Runs one answer to its end and leaves the busy state, whatever the outcome.
QCoro::Task<void> sendAnswer(QPointer<CollaborationService> collaboration, QString documentId, bool accept,
                             std::function<void()> finished)
{
    // The parameters are taken by value, so they live in the coroutine's frame across each wait.
    // With a null service nothing is sent, yet finished still runs.
    try {
        if (collaboration && accept)
            co_await collaboration->acceptInvitation(documentId);
        else if (collaboration)
            co_await collaboration->declineInvitation(documentId);
    } catch (...) {
        // Dropped without a message: the invitation stays, and the user may answer again.
    }
    finished();
}
} // namespace

PendingInvitationsSheet::PendingInvitationsSheet(CollaborationService &collaboration, QWidget *parent)
    : QDialog(parent)
    , m_collaboration(collaboration)
    , m_pages(new QStackedWidget(this))
    , m_list(new QWidget)
    , m_rows(new QVBoxLayout(m_list))
    , m_doneButton(new QPushButton(QStringLiteral("Done"), this))
{
    setWindowTitle(QStringLiteral("Pending Invitations"));
    resize(420, 460);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // m_list was made without a parent; the scroll area becomes its owner here.
    scroll->setWidget(m_list);
    // The order of adding fixes the indexes showsEmptyState and showInvitations use: 0 is the
    // empty page, 1 the list.
    m_pages->addWidget(emptyState(m_pages));
    m_pages->addWidget(scroll);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_doneButton, QDialogButtonBox::RejectRole);
    connect(m_doneButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);

    connect(&collaboration, &CollaborationService::pendingInvitationsChanged, this,
            &PendingInvitationsSheet::showInvitations);
    // Shows what the service already holds, as its signal reports only later changes.
    showInvitations();
}

void PendingInvitationsSheet::acceptInvitation(const ShareInvitation &invitation)
{
    answer(invitation, Answer::accept);
}

void PendingInvitationsSheet::declineInvitation(const ShareInvitation &invitation)
{
    answer(invitation, Answer::decline);
}

bool PendingInvitationsSheet::showsEmptyState() const
{
    return m_pages->currentIndex() == 0;
}

void PendingInvitationsSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_collaboration.loadPendingInvitations();
}

void PendingInvitationsSheet::answer(const ShareInvitation &invitation, Answer answer)
{
    // Comes before the task starts: a task that ends without waiting calls back at once, and its
    // setLoading(false) must come last.
    setLoading(true);
    // The answer may arrive after the sheet is destroyed; the pointer is then null and the
    // callback does nothing.
    const QPointer<PendingInvitationsSheet> self(this);
    sendAnswer(&m_collaboration, invitation.documentId, answer == Answer::accept, [self] {
        if (self)
            self->setLoading(false);
    });
}

void PendingInvitationsSheet::setLoading(bool loading)
{
    // Only a real change goes on, so isLoadingChanged is not emitted twice for one state.
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    // The whole form, its rows and "Done" alike, waits for the answer.
    m_pages->setEnabled(!loading);
    m_doneButton->setEnabled(!loading);
    Q_EMIT isLoadingChanged(loading);
}

void PendingInvitationsSheet::showInvitations()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Later: the row whose button started the reload may still be inside its click.
        if (QWidget *row = item->widget()) {
            // Hidden at once, because the row stays a child of m_list until its deferred deletion.
            row->hide();
            row->deleteLater();
        }
        // Deleting the layout item leaves its row alone; for the closing stretch, which has no
        // widget, the item is all there is.
        delete item;
    }
    const QList<ShareInvitation> invitations = m_collaboration.pendingInvitations();
    for (const ShareInvitation &invitation : invitations) {
        auto *row = new InvitationRow(invitation, m_list);
        // Each lambda holds its own copy of the invitation, as the local list ends with this call.
        connect(row, &InvitationRow::acceptRequested, this, [this, invitation] { acceptInvitation(invitation); });
        connect(row, &InvitationRow::declineRequested, this, [this, invitation] { declineInvitation(invitation); });
        m_rows->addWidget(row);
    }
    // Takes the spare height, so that a few rows stay at the top.
    m_rows->addStretch();
    m_pages->setCurrentIndex(invitations.isEmpty() ? 0 : 1);
}
