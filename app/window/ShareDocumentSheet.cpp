#include "app/window/ShareDocumentSheet.h"

#include "Components/KorvexStyledButton.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTokens.h"
#include "app/collaboration/CollaborationService.h"
#include "platform/Error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct PermissionWords
{
    DocumentPermission permission;
    const char *shortLabel;
    const char *menuLabel;
};

constexpr PermissionWords permissionWords[] = {{DocumentPermission::read, "View", "Can view"},
                                               {DocumentPermission::write, "Edit", "Can edit"},
                                               {DocumentPermission::manage, "Manage", "Can manage"}};

QString shortLabel(DocumentPermission permission)
{
    for (const PermissionWords &words : permissionWords) {
        if (words.permission == permission)
            return QString::fromLatin1(words.shortLabel);
    }
    return {};
}

/// A label that shows its text exactly as it is, never as markup.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QWidget *row(const QString &initials, const QString &name, const QString &detail, QWidget *right, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    QLabel *avatar = plainLabel(initials, korvexFont(KorvexTextStyle::subheadline, QFont::Medium), widget);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    layout->addWidget(avatar);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(plainLabel(name, korvexFont(KorvexTextStyle::body, QFont::Medium), widget));
    QLabel *second = plainLabel(detail, korvexFont(KorvexTextStyle::footnote), widget);
    second->setObjectName(QStringLiteral("detail"));
    lines->addWidget(second);
    layout->addLayout(lines);
    layout->addStretch();
    right->setParent(widget);
    layout->addWidget(right);
    return widget;
}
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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 32);
    QLabel *title = plainLabel(QStringLiteral("Share Document"), korvexFont(KorvexTextStyle::title2, QFont::DemiBold), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(inviteForm());
    layout->addWidget(peopleWithAccess());

    m_stopSharing = new QPushButton(QStringLiteral("Stop Sharing"), this);
    m_stopSharing->setFlat(true);
    QPalette red = m_stopSharing->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    m_stopSharing->setPalette(red);
    connect(m_stopSharing, &QPushButton::clicked, this, &ShareDocumentSheet::stopSharing);
    layout->addWidget(m_stopSharing);
    auto *done = new KorvexStyledButton(QStringLiteral("Done"), KorvexButtonVariant::primary,
                                        int(korvexLargeControlHeight), this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    layout->addWidget(done);
    layout->addStretch();

    connect(&collaboration, &CollaborationService::currentCollaboratorsChanged, this,
            &ShareDocumentSheet::showCollaborators);
    showCollaborators();
}

bool ShareDocumentSheet::isValidAddress(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(address).hasMatch();
}

QWidget *ShareDocumentSheet::inviteForm()
{
    auto *form = new QWidget(this);
    auto *layout = new QVBoxLayout(form);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("Invite people"), korvexFont(KorvexTextStyle::subheadline, QFont::Medium), form));
    m_email = new KorvexTextField(QStringLiteral("Email address"), false, {}, form);
    layout->addWidget(m_email);
    layout->addWidget(plainLabel(QStringLiteral("Permission"), korvexFont(KorvexTextStyle::footnote), form));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const PermissionWords &words : permissionWords) {
        auto *chip = new QPushButton(QString::fromLatin1(words.shortLabel), form);
        chip->setCheckable(true);
        chip->setChecked(words.permission == m_selectedPermission);
        const DocumentPermission permission = words.permission;
        connect(chip, &QPushButton::clicked, this, [this, permission] { selectPermission(permission); });
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch();
    m_invite = new KorvexStyledButton(QStringLiteral("Invite"), KorvexButtonVariant::primary, 32, form);
    connect(m_invite, &QAbstractButton::clicked, this, &ShareDocumentSheet::invite);
    chips->addWidget(m_invite);
    layout->addLayout(chips);
    m_error = plainLabel(QString(), korvexFont(KorvexTextStyle::footnote), form);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_error->setPalette(red);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addWidget(plainLabel(QStringLiteral("Collaborators must have a Folivo account to access this document."),
                                 korvexFont(KorvexTextStyle::footnote), form));
    connect(m_email, &KorvexTextField::textChanged, this, &ShareDocumentSheet::updateInviteButton);
    updateInviteButton();
    return form;
}

QWidget *ShareDocumentSheet::peopleWithAccess()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("People with access"),
                                 korvexFont(KorvexTextStyle::subheadline, QFont::Medium), section));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    layout->addLayout(m_rows);
    return section;
}

QWidget *ShareDocumentSheet::ownerRow() const
{
    QString name = m_user && m_user->fullName ? m_user->fullName->trimmed() : QString();
    if (name.isEmpty())
        name = QStringLiteral("You");
    const QString initials =
        m_user ? Collaborator{.email = {}, .displayName = name}.initials() : QStringLiteral("YO");
    const QString detail = m_user ? m_user->email : QStringLiteral("Document owner");
    QLabel *badge = plainLabel(QStringLiteral("Owner"), korvexFont(KorvexTextStyle::footnote, QFont::Medium), nullptr);
    return row(initials, name, detail, badge, nullptr);
}

QWidget *ShareDocumentSheet::collaboratorRow(const Collaborator &collaborator, bool canManage)
{
    const QString name = collaborator.displayName && !collaborator.displayName->isEmpty() ? *collaborator.displayName
                                                                                            : collaborator.email;
    const bool pending = collaborator.status == CollaboratorStatus::pending;
    QWidget *right = nullptr;
    if (canManage) {
        auto *menuButton = new QToolButton;
        menuButton->setText(shortLabel(collaborator.permission) + QStringLiteral(" \u25BE"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(menuButton);
        for (const PermissionWords &words : permissionWords) {
            QAction *action = menu->addAction(QString::fromLatin1(words.menuLabel));
            action->setEnabled(words.permission != collaborator.permission);
            const DocumentPermission permission = words.permission;
            connect(action, &QAction::triggered, this,
                    [this, collaborator, permission] { changePermission(collaborator, permission); });
        }
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
                [this, collaborator] { remove(collaborator); });
        menuButton->setMenu(menu);
        right = menuButton;
    } else {
        right = plainLabel(shortLabel(collaborator.permission), korvexFont(KorvexTextStyle::footnote), nullptr);
    }
    QWidget *widget = row(collaborator.initials(), name, pending ? QStringLiteral("Pending") : collaborator.email,
                          right, nullptr);
    if (pending) {
        auto *detail = widget->findChild<QLabel *>(QStringLiteral("detail"));
        QPalette orange = detail->palette();
        orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
        detail->setPalette(orange);
    }
    return widget;
}

bool ShareDocumentSheet::showsCollaborators() const
{
    return m_loaded && !m_loadError;
}

void ShareDocumentSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_loaded)
        loadCollaborators();
}

// The service keeps one list of collaborators, of whichever document was loaded last: the sheet shows it only
// once its own load has ended, so another document's people never appear here.
QCoro::Task<void> ShareDocumentSheet::loadCollaborators()
{
    const QPointer<ShareDocumentSheet> self(this);
    std::optional<QString> failure;
    const QMetaObject::Connection failed =
        connect(&m_collaboration, &CollaborationService::errorChanged, this,
                [this, &failure] { failure = m_collaboration.error(); });
    co_await m_collaboration.loadCollaborators(m_documentId);
    if (!self)
        co_return;
    disconnect(failed);
    m_loaded = true;
    m_loadError = failure;
    showCollaborators();
}

void ShareDocumentSheet::showCollaborators()
{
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
    const QList<Collaborator> collaborators = showsCollaborators() ? m_collaboration.currentCollaborators()
                                                                    : QList<Collaborator>();
    if (!m_loaded) {
        auto *progress = new QProgressBar;
        progress->setRange(0, 0);
        addRow(progress);
    } else if (m_loadError) {
        QLabel *error = plainLabel(*m_loadError, korvexFont(KorvexTextStyle::footnote), nullptr);
        error->setWordWrap(true);
        addRow(error);
    }
    const bool canManage = m_collaboration.isOwner(m_documentId)
                           || m_collaboration.permission(m_documentId) == DocumentPermission::manage;
    for (const Collaborator &collaborator : collaborators)
        addRow(collaboratorRow(collaborator, canManage));
    m_stopSharing->setVisible(m_collaboration.isOwner(m_documentId) && !collaborators.isEmpty());
}

void ShareDocumentSheet::selectPermission(DocumentPermission permission)
{
    m_selectedPermission = permission;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(permissionWords[i].permission == permission);
}

void ShareDocumentSheet::updateInviteButton()
{
    m_invite->setEnabled(!m_isLoading && isValidAddress(m_email->text()));
    m_invite->setShowsProgress(m_isLoading);
}

void ShareDocumentSheet::invite()
{
    const QString address = m_email->text();
    if (!isValidAddress(address)) {
        setErrorMessage(QStringLiteral("Please enter a valid email address"));
        return;
    }
    setErrorMessage(std::nullopt);
    const DocumentPermission permission = m_selectedPermission;
    runAction([this, address, permission] { return m_collaboration.inviteCollaborator(m_documentId, address, permission); },
              [this] { m_email->setText(QString()); });
}

void ShareDocumentSheet::changePermission(const Collaborator &collaborator, DocumentPermission permission)
{
    runAction([this, id = collaborator.id, permission] { return m_collaboration.updatePermission(m_documentId, id, permission); },
              [] {});
}

void ShareDocumentSheet::remove(const Collaborator &collaborator)
{
    runAction([this, id = collaborator.id] { return m_collaboration.removeCollaborator(m_documentId, id); }, [] {});
}

void ShareDocumentSheet::stopSharing()
{
    runAction([this] { return m_collaboration.stopSharing(m_documentId); }, [this] { accept(); });
}

namespace {
QCoro::Task<void> runToEnd(std::function<QCoro::Task<void>()> action, std::function<void()> succeeded,
                           std::function<void(QString)> failed, std::function<void()> ended)
{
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
    ended();
}
} // namespace

void ShareDocumentSheet::runAction(std::function<QCoro::Task<void>()> action, std::function<void()> succeeded)
{
    setLoading(true);
    const QPointer<ShareDocumentSheet> self(this);
    runToEnd(std::move(action),
             [self, succeeded] {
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
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    updateInviteButton();
    Q_EMIT isLoadingChanged(loading);
}

void ShareDocumentSheet::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
}
