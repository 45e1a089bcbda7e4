/*
 * Builds a dialog around one scrolled column (title, invite form, people, closing buttons) and
 * keeps it in step with the collaboration service. The constructor makes the widgets once;
 * afterwards showCollaborators rebuilds just the rows, from m_loaded, m_loadError and
 * m_collaborators. Clicks and row signals that change the sharing go through runAction, which
 * raises the loading flag, awaits one service call and reports back through callbacks. A
 * successful change then starts loadCollaborators, while stopping sharing closes the dialog
 * instead. A service call may outlast the dialog, so code that resumes after one checks a QPointer
 * before it touches members.
 */
#include "app/window/ShareDocumentSheet.h"

#include "app/window/CollaboratorRow.h"
#include "app/window/FolivoStyle.h"
#include "app/window/PermissionChip.h"
#include "app/window/ShareSheetStyle.h"

#include "CommandUI/SymbolIcons.h"
#include "Components/KorvexGlassPanel.h"
#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTokens.h"
#include "app/collaboration/CollaborationError.h"
#include "app/collaboration/CollaborationService.h"
#include "platform/Error.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

using ShareSheetStyle::plainLabel;

namespace {
constexpr int headerSymbolSize = 48;
const QColor red = FolivoStyle::destructiveColor;
} // namespace

ShareDocumentSheet::ShareDocumentSheet(CollaborationService &collaboration, QString documentId,
                                       std::optional<SignInUser> user, QWidget *parent)
    : QDialog(parent)
    , m_collaboration(collaboration)
    , m_documentId(std::move(documentId))
    , m_user(std::move(user))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Share Document"));
    setFixedSize(sheetSize);
    // The sheet keeps its size; what does not fit in it (larger fonts, many people) scrolls.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 16, 24, 32);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addStretch();
    layout->addWidget(card());
    layout->addStretch();
    // setWidget turns on the background fill of the widget it takes, so the fill is switched off
    // after this call; switched off earlier, it would come back and cover the sheet's own
    // background.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Needs m_rows and m_stopSharing, which card() has made by now. Nothing is loaded yet, so this
    // first pass shows the owner's row and the progress line.
    showCollaborators();
}

bool ShareDocumentSheet::isValidAddress(const QString &address)
{
    // Both ends are anchored, so a space before the address fails the match. The last part of the
    // domain needs two letters or more: an ending of ".c" is refused, ".co" passes. Being static,
    // the pattern is built once, although every change of the text asks for it.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(address).hasMatch();
}

QWidget *ShareDocumentSheet::header()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 32, 0, 0);
    layout->setSpacing(16);
    auto *symbol = new QLabel(header);
    symbol->setTextFormat(Qt::PlainText);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("person.2"), headerSymbolSize,
                                          palette().color(QPalette::WindowText), devicePixelRatioF()));
    layout->addWidget(symbol);
    QLabel *title = plainLabel(QStringLiteral("Share Document"), korvexFont(KorvexTextStyle::title2, QFont::DemiBold),
                               QColor(), header);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return header;
}

QWidget *ShareDocumentSheet::card()
{
    auto *card = new KorvexGlassPanel(24, false, this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    layout->addWidget(inviteForm(card));
    // The card's spacing of 24 and these margins of 8 together leave 32 above and below the line.
    auto *divider = new QVBoxLayout;
    divider->setContentsMargins(0, 8, 0, 8);
    auto *line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette lineColor = line->palette();
    // A plain frame line is drawn in the WindowText colour, so that role carries the divider's
    // colour.
    lineColor.setColor(QPalette::WindowText, ShareSheetStyle::tertiary(palette()));
    line->setPalette(lineColor);
    divider->addWidget(line);
    layout->addLayout(divider);
    layout->addWidget(peopleWithAccess(card));
    layout->addLayout(bottom(card));
    return card;
}

// Creates m_email, m_invite, m_chips and m_error. The update methods use these pointers without a
// null check, so the form must be built before any of them runs.
QWidget *ShareDocumentSheet::inviteForm(QWidget *card)
{
    auto *form = new QWidget(card);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    const QColor secondary = ShareSheetStyle::secondary(palette());
    const QColor tertiary = ShareSheetStyle::tertiary(palette());
    layout->addWidget(plainLabel(QStringLiteral("Invite people"), korvexFont(KorvexTextStyle::subheadline, QFont::Medium),
                                 secondary, form));
    m_email = new KorvexTextField(QStringLiteral("Email address"), false, {}, form);
    layout->addWidget(m_email);

    auto *permission = new QVBoxLayout;
    permission->setSpacing(8);
    permission->addWidget(plainLabel(QStringLiteral("Permission"), korvexFont(KorvexTextStyle::footnote), tertiary, form));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const DocumentPermission level : allDocumentPermissions()) {
        auto *chip = new PermissionChip(level, form);
        chip->setSelected(level == m_selectedPermission);
        // The level is captured by value, because the loop variable is gone by the time of a
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, level] { selectPermission(level); });
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch();
    m_invite = new KorvexStyledButton(QStringLiteral("Invite"), KorvexButtonVariant::primary, 32, form);
    m_invite->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_invite, &QAbstractButton::clicked, this, &ShareDocumentSheet::invite);
    chips->addWidget(m_invite);
    permission->addLayout(chips);
    layout->addLayout(permission);

    m_error = plainLabel(QString(), korvexFont(KorvexTextStyle::footnote), red, form);
    m_error->setWordWrap(true);
    // A hidden widget takes no room in its layout, so the form stays closed up until
    // setErrorMessage shows the label.
    m_error->hide();
    layout->addWidget(m_error);
    QLabel *note = plainLabel(QStringLiteral("Collaborators must have a Folivo account to access this document."),
                              korvexFont(KorvexTextStyle::footnote), tertiary, form);
    note->setWordWrap(true);
    layout->addWidget(note);
    // Connected once m_invite exists, since updateInviteButton uses both the field and the button.
    // The direct call after it sets the first state: an empty field, so a disabled button.
    connect(m_email, &KorvexTextField::textChanged, this, &ShareDocumentSheet::updateInviteButton);
    updateInviteButton();
    return form;
}

QWidget *ShareDocumentSheet::peopleWithAccess(QWidget *card)
{
    auto *section = new QWidget(card);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("People with access"),
                                 korvexFont(KorvexTextStyle::subheadline, QFont::Medium),
                                 ShareSheetStyle::secondary(palette()), section));
    // Starts empty; showCollaborators fills and refills it. It belongs to the section's layout, so
    // rows made without a parent become the section's children when they are added.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    layout->addLayout(m_rows);
    return section;
}

QLayout *ShareDocumentSheet::bottom(QWidget *card)
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(16);
    m_stopSharing = new QPushButton(QStringLiteral("Stop Sharing"), card);
    m_stopSharing->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // this one and end the sharing.
    m_stopSharing->setAutoDefault(false);
    m_stopSharing->setFont(korvexFont(KorvexTextStyle::subheadline, QFont::Medium));
    QPalette stop = m_stopSharing->palette();
    stop.setColor(QPalette::ButtonText, red);
    m_stopSharing->setPalette(stop);
    connect(m_stopSharing, &QPushButton::clicked, this, &ShareDocumentSheet::stopSharing);
    layout->addWidget(m_stopSharing);
    auto *done = new KorvexStyledButton(QStringLiteral("Done"), KorvexButtonVariant::primary,
                                        int(korvexLargeControlHeight), card);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    layout->addWidget(done);
    return layout;
}

// A missing or blank full name falls back to "You". Without a signed-in user the row reads "YO",
// "You" and "Document owner"; with one, the initials are worked out from the name shown, by the
// same code that collaborators use.
QWidget *ShareDocumentSheet::ownerRow() const
{
    QString name = m_user && m_user->fullName ? m_user->fullName->trimmed() : QString();
    if (name.isEmpty())
        name = QStringLiteral("You");
    const QString initials =
        m_user ? Collaborator{.email = {}, .displayName = name}.initials() : QStringLiteral("YO");
    const QString detail = m_user ? m_user->email : QStringLiteral("Document owner");
    auto *row = new PersonRow(initials, name, detail, palette().color(QPalette::WindowText));
    row->setRightEnd(new ShareSheetStyle::CapsuleBadge(QStringLiteral("Owner"),
                                                       korvexFont(KorvexTextStyle::footnote, QFont::Medium)));
    return row;
}

QWidget *ShareDocumentSheet::collaboratorRow(const Collaborator &collaborator, bool canManage)
{
    auto *row = new CollaboratorRow(collaborator, canManage, ShareSheetStyle::avatarPalette(korvexIsDark(palette())));
    // Each handler holds its own copy of the collaborator, so it stays usable after a reload has
    // replaced m_collaborators and the row is waiting to be deleted.
    connect(row, &CollaboratorRow::permissionChangeRequested, this,
            [this, collaborator](DocumentPermission permission) { changePermission(collaborator, permission); });
    connect(row, &CollaboratorRow::removeRequested, this, [this, collaborator] { remove(collaborator); });
    return row;
}

bool ShareDocumentSheet::showsCollaborators() const
{
    // Both values change only when a load answers. During the reload after an action, the previous
    // rows therefore stay in place instead of giving way to the progress line.
    return m_loaded && !m_loadError;
}

void ShareDocumentSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once a load has answered, even with a failure, showing the sheet again does not load again.
    // If it is shown again before that, a second load starts and loadCollaborators drops the
    // answer of the first.
    if (!m_loaded)
        loadCollaborators();
}

// The service keeps one list of collaborators, of whichever document it loaded last; a load started by another
// sheet, or by an action of a sheet since closed, may land at any time. So the sheet copies the list at the moment
// its own load answers, when the list is that load's answer, and follows no other change of it. A failed load
// keeps the list and may leave every property as it was (the same error text as before), so only the load's
// answer tells.
QCoro::Task<void> ShareDocumentSheet::loadCollaborators()
{
    const QPointer<ShareDocumentSheet> self(this);
    const quint64 load = ++m_lastLoad;
    const bool loaded = co_await m_collaboration.loadCollaborators(m_documentId);
    // The pointer is tested first, as m_lastLoad may be read only while the sheet exists. The
    // number then drops overtaken answers: if load 2 has started when load 1 answers, 1 differs
    // from 2 and load 1 changes nothing.
    if (!self || load != m_lastLoad)
        co_return;
    // Set on failure too, so that the error text takes the place of the progress line.
    m_loaded = true;
    m_loadError.reset();
    if (loaded) {
        m_collaborators = m_collaboration.currentCollaborators();
    } else {
        // The service may report a failure without an error text. The fallback keeps m_loadError
        // set in that case, and a set m_loadError is what marks the load as failed.
        m_loadError = m_collaboration.error().value_or(
            CollaborationError(CollaborationError::Kind::notConfigured).message());
    }
    showCollaborators();
}

void ShareDocumentSheet::showCollaborators()
{
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The widget is hidden at once because its deletion waits for the event loop, and until then
    // it would still be drawn among the new rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater(); // later: a row's menu may still be running its action
        }
        delete item;
    }
    // Rows made while the sheet is on screen are shown one by one.
    const auto addRow = [this](QWidget *widget) {
        m_rows->addWidget(widget);
        widget->show();
    };
    addRow(ownerRow());
    // After a failed load m_collaborators still holds the earlier people. Using an empty list here
    // keeps them off the screen and also hides the Stop Sharing button below.
    const QList<Collaborator> collaborators = showsCollaborators() ? m_collaborators : QList<Collaborator>();
    if (!m_loaded) {
        auto *progress = new QProgressBar;
        // Equal minimum and maximum of 0 make the bar a busy indicator without a percentage.
        progress->setRange(0, 0);
        addRow(progress);
    } else if (m_loadError) {
        QLabel *error = plainLabel(*m_loadError, korvexFont(KorvexTextStyle::footnote), red, nullptr);
        error->setWordWrap(true);
        addRow(error);
    }
    // Someone with the manage permission can edit rows like the owner, but the Stop Sharing button
    // is offered to the owner alone, and only when the list has somebody in it.
    const bool canManage = m_collaboration.isOwner(m_documentId)
                           || m_collaboration.permission(m_documentId) == DocumentPermission::manage;
    for (const Collaborator &collaborator : collaborators)
        addRow(collaboratorRow(collaborator, canManage));
    m_stopSharing->setVisible(m_collaboration.isOwner(m_documentId) && !collaborators.isEmpty());
}

void ShareDocumentSheet::selectPermission(DocumentPermission permission)
{
    // Compares every chip with the new level, so the one chosen before is cleared in the same
    // pass. Stored first, the level is also what the next invite sends.
    m_selectedPermission = permission;
    for (PermissionChip *chip : m_chips)
        chip->setSelected(chip->permission() == permission);
}

void ShareDocumentSheet::updateInviteButton()
{
    // Runs after a change of the text and of the loading flag, the two inputs of the button's
    // state. The flag covers every action, so removing a person also disables Invite and shows its
    // progress.
    m_invite->setEnabled(!m_isLoading && isValidAddress(m_email->text()));
    m_invite->setShowsProgress(m_isLoading);
}

void ShareDocumentSheet::invite()
{
    const QString address = m_email->text();
    // The button is disabled for a bad address, but this method is public and can be called
    // without it, so the check is repeated here.
    if (!isValidAddress(address)) {
        setErrorMessage(QStringLiteral("Please enter a valid email address"));
        return;
    }
    setErrorMessage(std::nullopt);
    const DocumentPermission permission = m_selectedPermission;
    // The field is emptied only on success; after a failure the typed address stays for another
    // try.
    runAction([this, address, permission] { return m_collaboration.inviteCollaborator(m_documentId, address, permission); },
              [this] {
                  m_email->setText(QString());
                  loadCollaborators();
              });
}

void ShareDocumentSheet::changePermission(const Collaborator &collaborator, DocumentPermission permission)
{
    // The id is copied into the action, which runToEnd keeps in its coroutine frame until the call
    // ends, so the string outlives the row that asked.
    runAction([this, id = collaborator.id, permission] { return m_collaboration.updatePermission(m_documentId, id, permission); },
              [this] { loadCollaborators(); });
}

void ShareDocumentSheet::remove(const Collaborator &collaborator)
{
    runAction([this, id = collaborator.id] { return m_collaboration.removeCollaborator(m_documentId, id); },
              [this] { loadCollaborators(); });
}

void ShareDocumentSheet::stopSharing()
{
    // No reload follows: success closes the sheet, while a failure leaves it open with the error
    // shown.
    runAction([this] { return m_collaboration.stopSharing(m_documentId); }, [this] { accept(); });
}

namespace {
// Takes the functions by value, because runAction returns at the first suspension and references
// to its arguments would dangle. As a free function it holds no pointer to the sheet itself; the
// callbacks carry the guard.
QCoro::Task<void> runToEnd(std::function<QCoro::Task<void>()> action, std::function<void()> succeeded,
                           std::function<void(QString)> failed, std::function<void()> ended)
{
    // The outcome is kept and acted on after the try block, so an exception from the succeeded
    // callback is not mistaken for a failure of the action.
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const FolivoError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        failed(*failure);
    else
        succeeded();
    // Comes after the result is handled. For an invite the field is emptied while loading is still
    // set, so the button goes from busy to disabled and is never enabled for the address just
    // sent. The reload is not awaited and may still be running here.
    ended();
}
} // namespace

void ShareDocumentSheet::runAction(std::function<QCoro::Task<void>()> action, std::function<void()> succeeded)
{
    // Must precede runToEnd: the coroutine starts at once, and an action that ends without
    // suspending would otherwise clear the flag before it was set.
    setLoading(true);
    const QPointer<ShareDocumentSheet> self(this);
    runToEnd(std::move(action),
             [self, succeeded] {
                 // The callback captured a plain pointer to the sheet, so it may run only while
                 // the guarded pointer is still set.
                 if (self)
                     succeeded();
             },
             [self](const QString &message) {
                 if (self)
                     self->setErrorMessage(message);
             },
             [self] {
                 if (self)
                     self->setLoading(false);
             });
}

void ShareDocumentSheet::setLoading(bool loading)
{
    // Repeated values stop here, so isLoadingChanged is emitted for real changes only, and after
    // the button has been updated.
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    updateInviteButton();
    Q_EMIT isLoadingChanged(loading);
}

void ShareDocumentSheet::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    // No message empties and hides the label, so an old error does not linger once it is cleared.
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
}
