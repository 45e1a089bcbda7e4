/*
 * Lays a bar of CapsuleButtons over a scroll area and fills that area with one page at a time. A
 * click goes to selectTab, which has makeTab build the page and hands it to the scroll area, so
 * anything that must survive a tab change has to be kept outside the page: in the application
 * state, the preferences or m_pageSize. m_tabFade drives the fade through showTabOpacity, which
 * works on whichever page the scroll area holds at that moment. m_reducesMotion is read once in
 * the constructor and passed on to the bar's buttons and to each new page.
 */
#include "app/settings/SettingsWindow.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "app/settings/AccountTab.h"
#include "app/settings/AiTab.h"
#include "app/settings/CapsuleButton.h"
#include "app/settings/GeneralTab.h"
#include "app/settings/PageSizeSettings.h"
#include "app/settings/SettingsMotion.h"
#include "app/settings/TranscriptContextCard.h"
#include "app/settings/UpdatesCard.h"
#include "app/state/AppState.h"
#include "app/state/ModelSettings.h"
#include "platform/NotificationCenter.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The order here is the order of the buttons in the bar, and selectTab relies on it: the button at
// an index of m_tabButtons belongs to the tab at the same index of this list.
const QList<SettingsWindow::Tab> allTabs{SettingsWindow::Tab::general, SettingsWindow::Tab::ai,
                                         SettingsWindow::Tab::account};

QString tabIconName(SettingsWindow::Tab tab)
{
    switch (tab) {
    case SettingsWindow::Tab::general:
        return QStringLiteral("gearshape");
    case SettingsWindow::Tab::ai:
        return QStringLiteral("cpu");
    case SettingsWindow::Tab::account:
        return QStringLiteral("person.circle");
    }
    // Reached only by a value outside the enumeration. A new tab needs a case here, in title() and
    // in makeTab(), and a place in allTabs.
    return {};
}
} // namespace

SettingsWindow::SettingsWindow(AppState &appState, UserDefaults &defaults, TranscriptPreferences &transcripts,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_appState(appState)
    , m_pageSize(new PageSizeSettings(defaults, NotificationCenter::defaultCenter(), this))
    , m_transcripts(transcripts)
    , m_reducesMotion(SettingsMotion::reduceMotionWanted(defaults))
    , m_tabFade(new KorvexTransition(SettingsMotion::changeSpring(), 1, this))
{
    // showTabOpacity reads the scroll area's page, so the transition must not be moved before a
    // page is set; selectTab keeps to that order.
    connect(m_tabFade, &KorvexTransition::valueChanged, this, &SettingsWindow::showTabOpacity);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Settings"));
    setFixedSize(fixedSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // tabBar() fills m_tabButtons, so it has to run before the first button is marked as selected
    // below.
    layout->addWidget(tabBar());
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);
    // Not done through selectTab, which would return at once because m_selectedTab already names
    // General. The first page therefore appears without a fade.
    m_scroll->setWidget(makeTab(m_selectedTab));
    m_tabButtons.first()->setSelected(true);
    // The bar's buttons lie outside the pages, where applyMotionChoice does not reach them.
    for (CapsuleButton *button : m_tabButtons)
        button->setReducesMotion(m_reducesMotion);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString SettingsWindow::title(Tab tab)
{
    switch (tab) {
    case Tab::general:
        return QStringLiteral("General");
    case Tab::ai:
        return QStringLiteral("AI");
    case Tab::account:
        return QStringLiteral("Account");
    }
    return {};
}

QWidget *SettingsWindow::tabBar()
{
    auto *bar = new QWidget;
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(8);
    layout->addStretch();
    for (Tab tab : allTabs) {
        auto *button = new CapsuleButton(title(tab), tabIconName(tab),
                                         korvexFont(KorvexTextStyle::subheadline), QMargins(16, 10, 16, 10));
        connect(button, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        layout->addWidget(button);
        m_tabButtons.append(button);
    }
    layout->addStretch();
    return bar;
}

// Builds a page without a parent; the caller must give it to the scroll area, which then owns it.
// The tab's widget is found again later by its type, through generalTab(), aiTab() and
// accountTab().
QWidget *SettingsWindow::makeTab(Tab tab)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 0, 24, 32);
    layout->setSpacing(16);
    switch (tab) {
    case Tab::general: {
        auto *general = new GeneralTab(ModelSettings::shared(), *m_pageSize, *m_appState.updateManager());
        connect(general, &GeneralTab::gettingStartedRequested, this, &SettingsWindow::openOnboarding);
        layout->addWidget(general);
        break;
    }
    case Tab::ai:
        layout->addWidget(new AiTab(m_transcripts, &m_appState.convexService()));
        break;
    case Tab::account: {
        // The embedded backend is this computer's own: it has no accounts to sign out of.
        auto *account = new AccountTab(m_appState, m_appState.usesEmbeddedBackend());
        connect(account, &AccountTab::signOutRequested, this, &SettingsWindow::askToSignOut);
        layout->addWidget(account);
        break;
    }
    }
    // Takes up the spare height, so that a short tab keeps its cards at the top.
    layout->addStretch();
    // Has to come after the cards are added: the search by type goes through the page's children
    // and would find nothing earlier.
    applyMotionChoice(page);
    return page;
}

void SettingsWindow::applyMotionChoice(QWidget *page)
{
    for (CapsuleButton *chip : page->findChildren<CapsuleButton *>())
        chip->setReducesMotion(m_reducesMotion);
    for (TranscriptContextCard *card : page->findChildren<TranscriptContextCard *>())
        card->setReducesMotion(m_reducesMotion);
}

void SettingsWindow::selectTab(Tab tab)
{
    // Choosing the shown tab again must not rebuild it, or its scroll position and unfolded cards
    // would be lost.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    for (qsizetype index = 0; index < allTabs.size(); ++index)
        m_tabButtons[index]->setSelected(allTabs[index] == tab);
    QWidget *page = makeTab(tab);
    m_scroll->setWidget(page); // the former tab is deleted
    if (m_reducesMotion)
        return;
    // The page owns its effect, so a change in the middle of a fade drops the old effect along
    // with the old page, and the transition starts over from 0 for the new one.
    page->setGraphicsEffect(new QGraphicsOpacityEffect);
    m_tabFade->jumpTo(0);
    m_tabFade->setTarget(1);
}

void SettingsWindow::showTabOpacity()
{
    // A page without an effect is already drawn fully opaque, so there is nothing to update.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_scroll->widget()->graphicsEffect());
    if (!effect)
        return;
    // A spring can swing past its target, so the value is held to 0..1. At 1.04 while still
    // running, the page is drawn at 1 but keeps its effect, because the value may yet fall below 1
    // again.
    const qreal opacity = qBound(0.0, m_tabFade->value(), 1.0);
    if (opacity >= 1 && !m_tabFade->isRunning())
        m_scroll->widget()->setGraphicsEffect(nullptr); // at rest the cards draw without the effect
    else
        effect->setOpacity(opacity);
}

qreal SettingsWindow::tabOpacity() const
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_scroll->widget()->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

bool SettingsWindow::isTabMoving() const
{
    return m_tabFade->isRunning();
}

// Looks only in the page being shown, so it gives null while another tab is selected; aiTab() and
// accountTab() work the same way.
GeneralTab *SettingsWindow::generalTab() const
{
    return m_scroll->widget()->findChild<GeneralTab *>();
}

AiTab *SettingsWindow::aiTab() const
{
    return m_scroll->widget()->findChild<AiTab *>();
}

AccountTab *SettingsWindow::accountTab() const
{
    return m_scroll->widget()->findChild<AccountTab *>();
}

void SettingsWindow::showUpdates()
{
    // Comes first because generalTab() below is null while another tab is shown.
    selectTab(Tab::general);
    // A page made just now has not been laid out yet; it needs its real size before the card's
    // position can be scrolled to.
    m_scroll->widget()->adjustSize();
    m_scroll->ensureWidgetVisible(generalTab()->updatesCard(), 0, 16);
}

void SettingsWindow::askToSignOut()
{
    // The box opens without blocking, so a second request can arrive while it is up. The QPointer
    // turns null once the box has deleted itself, which lets the next request through.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("Sign Out"), tr("Are you sure you want to sign out?"),
                                QMessageBox::NoButton, this);
    QPushButton *signOut = box->addButton(tr("Sign Out"), QMessageBox::DestructiveRole);
    signOut->setAccessibleName(tr("Sign Out"));
    box->addButton(tr("Cancel"), QMessageBox::RejectRole)->setAccessibleName(tr("Cancel"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Compares the button itself, not its text, which is translated; any other answer ends here
    // without effect.
    connect(box, &QMessageBox::buttonClicked, this, [this, signOut](QAbstractButton *clicked) {
        if (clicked == signOut)
            confirmSignOut();
    });
    m_confirmation = box;
    box->open();
}

void SettingsWindow::confirmSignOut()
{
    // The sign-out goes on when the window closes; the Account card shows its outcome.
    m_appState.signOut(); // runs on by itself
}

void SettingsWindow::openOnboarding()
{
    m_appState.setShowOnboarding(true);
    close();
}
