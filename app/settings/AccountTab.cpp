/*
 * Shows the sign-in state in two cards that are emptied below their headings and filled anew at
 * each refresh; no row is updated in place. The constructor makes the cards, then showState() runs
 * once directly and again on signals of the application state or the enterprise sign-in service.
 * An authenticated enterprise sign-in comes before the application's own user; with neither, the
 * account card says that nobody is signed in. The sign-out button belongs to one filling of its
 * card and only passes a press on as a signal.
 */
#include "app/settings/AccountTab.h"

#include "KorvexCoreAuth/SSOAuthService.h"
#include "app/settings/AccountTexts.h"
#include "app/settings/SettingsStyle.h"
#include "app/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using SettingsStyle::Tone;

namespace {
/// Removes and deletes everything a card's column holds after its heading.
void clearAfterHeading(QVBoxLayout *layout)
{
    // The heading is item 0, so taking item 1 until a single item is left empties the rest.
    while (layout->count() > 1) {
        QLayoutItem *item = layout->takeAt(1);
        // deleteLater() lets a widget finish its own signal first, should a press on the sign-out
        // button lead to this refresh.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout()) {
            // Deleting a layout does not delete the widgets it arranges, so they are taken out
            // first. One level is enough: below the headings the cards hold widgets and layouts of
            // widgets, nothing deeper.
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget())
                    child->widget()->deleteLater();
                delete child;
            }
        }
        // takeAt() gives up ownership of the item; for an inner layout the item is the layout
        // itself.
        delete item;
    }
}

QWidget *detailRow(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(SettingsStyle::label(label, KorvexTextStyle::body, QFont::Normal, Tone::secondary));
    layout->addStretch();
    layout->addWidget(SettingsStyle::label(value, KorvexTextStyle::body, QFont::Medium));
    return row;
}

/// The round avatar with the initials.
class InitialsAvatar : public QWidget
{
public:
    explicit InitialsAvatar(const QString &initials) : m_initials(initials)
    {
        setFixedSize(40, 40);
        setAccessibleName(initials);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(korvexFont(KorvexTextStyle::subheadline, QFont::Medium));
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
};
} // namespace

AccountTab::AccountTab(AppState &appState, bool embeddedBackend, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_embeddedBackend(embeddedBackend)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // card() sets m_organization to the card's column, so the column can be used only after this
    // call. The heading has to be its first item, as clearAfterHeading() keeps item 0.
    layout->addWidget(SettingsStyle::card(m_organization));
    m_organization->addWidget(SettingsStyle::heading(tr("Organization")));
    layout->addWidget(SettingsStyle::card(m_account));
    m_account->addWidget(SettingsStyle::heading(tr("Account")));
    connect(&m_appState, &AppState::currentUserChanged, this, &AccountTab::showState);
    connect(&m_appState, &AppState::ssoServiceChanged, this, &AccountTab::showState);
    showState();
}

void AccountTab::showState()
{
    if (SSOAuthService *sso = m_appState.ssoService()) {
        // Repeated at every refresh, because the service can appear later or be another one.
        // Qt::UniqueConnection keeps the repeats from adding up; it works with member functions as
        // slots, not with lambdas.
        connect(sso, &SSOAuthService::isAuthenticatedChanged, this, &AccountTab::showState, Qt::UniqueConnection);
        connect(sso, &SSOAuthService::emailChanged, this, &AccountTab::showState, Qt::UniqueConnection);
        connect(sso, &SSOAuthService::fullNameChanged, this, &AccountTab::showState, Qt::UniqueConnection);
    }
    fillOrganization();
    fillAccount();
}

void AccountTab::fillOrganization()
{
    clearAfterHeading(m_organization);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(0);
    const SSOAuthService *sso = m_appState.ssoService();
    if (sso && sso->emailDomain())
        rows->addWidget(detailRow(tr("Domain"), *sso->emailDomain()));
    if (sso && sso->email())
        rows->addWidget(detailRow(tr("Signed in as"), *sso->email()));
    const bool enterprise = sso && sso->isAuthenticated();
    // An enterprise sign-in is named first, even with the embedded backend.
    const QString method = enterprise           ? QStringLiteral("Enterprise SSO")
                           : m_embeddedBackend ? QStringLiteral("This computer")
                                               : QStringLiteral("Folivo account");
    rows->addWidget(detailRow(tr("Auth method"), method));
    // The rows were made without a parent; the card takes them over here together with their
    // layout.
    m_organization->addLayout(rows);
}

void AccountTab::fillAccount()
{
    clearAfterHeading(m_account);
    // The old button is about to be deleted. Both early returns below leave this null, so
    // signOutButton() does not hand out a dead button.
    m_signOut = nullptr;
    const SSOAuthService *sso = m_appState.ssoService();
    if (sso && sso->isAuthenticated()) {
        m_account->addWidget(userRow(AccountTexts::ssoInitials(sso->fullName(), sso->email()),
                                     sso->fullName().value_or(QStringLiteral("User")),
                                     sso->email().value_or(QStringLiteral("No email"))));
    } else if (const std::optional<SignInUser> &user = m_appState.currentUser()) {
        // The account's full name stands for its first and last name.
        const std::optional<QString> first =
            user->fullName ? std::optional<QString>(AccountTexts::firstNameOf(*user->fullName)) : std::nullopt;
        // Both names are cut at the first space: "Jane van Dyk" gives "Jane" and "van Dyk", which
        // userDisplayName() joins to the same text. Without a full name both are absent and the
        // row shows "User".
        const std::optional<QString> last = user->fullName ? AccountTexts::lastNameOf(*user->fullName) : std::nullopt;
        // An empty address counts as none; otherwise the row would show a blank instead of "No
        // email" and the initials could come out empty.
        const std::optional<QString> email = user->email.isEmpty() ? std::nullopt : std::optional<QString>(user->email);
        m_account->addWidget(userRow(AccountTexts::userInitials(first, last, email),
                                     AccountTexts::userDisplayName(first, last),
                                     email.value_or(QStringLiteral("No email"))));
    } else {
        QLabel *signedOut = SettingsStyle::label(tr("Not signed in"), KorvexTextStyle::body, QFont::Normal,
                                                 Tone::secondary);
        signedOut->setContentsMargins(0, 8, 0, 8);
        m_account->addWidget(signedOut);
        return;
    }
    if (m_embeddedBackend)
        return; // nothing serves a sign-in screen: signing out would leave the user stranded
    m_signOut = new QPushButton(tr("Sign Out"));
    m_signOut->setCursor(Qt::PointingHandCursor);
    // The style sheet's radius of 22 is half this height, which makes the ends round; change both
    // together.
    m_signOut->setFixedHeight(44);
    m_signOut->setFont(korvexFont(KorvexTextStyle::headline, QFont::DemiBold));
    m_signOut->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #FF3B30; border: none; border-radius: 22px; }"));
    connect(m_signOut, &QPushButton::clicked, this, &AccountTab::signOutRequested);
    // This layout is there for the gap above the button; clearAfterHeading() takes the button out
    // of it.
    auto *spaced = new QVBoxLayout;
    spaced->setContentsMargins(0, 16, 0, 0);
    spaced->addWidget(m_signOut);
    m_account->addLayout(spaced);
}

QWidget *AccountTab::userRow(const QString &initials, const QString &name, const QString &email)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    layout->addWidget(new InitialsAvatar(initials));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(name, KorvexTextStyle::body, QFont::Medium));
    texts->addWidget(SettingsStyle::label(email, KorvexTextStyle::footnote, QFont::Normal, Tone::secondary));
    layout->addLayout(texts, 1);
    return row;
}
