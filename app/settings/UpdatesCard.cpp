/*
 * Shows the update manager's state as a card: a switch for automatic checks, a row that changes
 * with the state, and the age of the last check. The card holds no update state of its own; clicks
 * call the manager, and its signals bring the card up to date again. On each stateChanged the row
 * is emptied and built anew from m_status, the texts on the left, and m_actions, the buttons on
 * the right, so no pointer to a widget in the row may be kept beyond that. A timer renews the age,
 * which grows old without any signal.
 */
#include "app/settings/UpdatesCard.h"

#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsSpinner.h"
#include "app/settings/SettingsStyle.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/update/UpdateManager.h"
#include "platform/Clock.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

using SettingsStyle::Tone;

namespace {

constexpr int progressBarWidth = 160;
const QColor errorRed(0xD7, 0x00, 0x15);
const QColor checkGreen(0x34, 0xC7, 0x59);

// The role becomes the object name, by which a label can be found whatever its text says.
QLabel *plainLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Versions and messages come from the feed or the network: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setObjectName(role);
    return label;
}

// Only 1 takes the singular, so 0 gives "0 seconds". The number is written in the system's locale,
// the unit in the words passed in.
QString unitText(qint64 count, const char *singular, const char *plural)
{
    return QStringLiteral("%1 %2").arg(QLocale::system().toString(count),
                                      QString::fromLatin1(count == 1 ? singular : plural));
}

} // namespace

UpdatesCard::UpdatesCard(UpdateManager &manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Passed by reference and set by card() to the layout inside the card, which everything below
    // is added to.
    QVBoxLayout *column = nullptr;
    outer->addWidget(SettingsStyle::card(column));
    column->addWidget(SettingsStyle::heading(tr("Updates")));

    // A build without a feed or key never checks: the switch says why it cannot be turned on.
    const bool updatesItself = manager.updatesItself();
    column->addWidget(SettingsStyle::switchRow(tr("Automatically Check for Updates"),
                                               updatesItself ? tr("Checks periodically in the background")
                                                             : tr("This build does not update itself."),
                                               m_autoCheck));
    m_autoCheck->setEnabled(updatesItself);
    // A stored wish for automatic checks is shown as off in a build that cannot check.
    m_autoCheck->setChecked(updatesItself && manager.autoCheck());
    // Listens to clicked, which only the user sets off. The setChecked() in the handler below does
    // not emit it, so a change reported by the manager is not sent back to it.
    connect(m_autoCheck, &QAbstractButton::clicked, this, [this](bool on) { m_manager.setAutoCheck(on); });
    connect(&manager, &UpdateManager::autoCheckChanged, this,
            [this] { m_autoCheck->setChecked(m_manager.updatesItself() && m_manager.autoCheck()); });

    m_row = new QWidget;
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 8, 0, 8);
    m_status = new QVBoxLayout;
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    row->addLayout(m_status, 1);
    row->addLayout(m_actions);
    column->addWidget(m_row);

    m_lastChecked = plainLabel(QString(), QStringLiteral("lastChecked"), this);
    m_lastChecked->setFont(korvexFont(KorvexTextStyle::caption2));
    SettingsStyle::setTone(m_lastChecked, Tone::tertiary);
    column->addWidget(m_lastChecked);

    connect(&manager, &UpdateManager::stateChanged, this, &UpdatesCard::showState);
    connect(&manager, &UpdateManager::lastCheckDateChanged, this, &UpdatesCard::showLastCheck);
    connect(&m_refresh, &QTimer::timeout, this, &UpdatesCard::showLastCheck);
    // "5 minutes ago" goes stale by itself, so the text is worked out again at intervals even when
    // the date stays the same.
    m_refresh.start(lastCheckedRefresh);
    // The signals only tell of later changes; the state at the time of opening has to be fetched
    // here.
    showState();
    showLastCheck();
}

// Gives at most two units, the largest first. 93784 seconds are 1 day, 2 hours, 3 minutes and 4
// seconds, and come out as "1 day, 2 hours ago".
QString UpdatesCard::elapsedText(const QDateTime &since, const QDateTime &now)
{
    // A date ahead of now, as after the clock was set back, counts as 0 and reads "0 seconds ago".
    const qint64 seconds = std::max<qint64>(0, since.secsTo(now));
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    QStringList parts;
    if (days > 0)
        parts << unitText(days, "day", "days");
    if (hours > 0 && parts.size() < 2)
        parts << unitText(hours, "hour", "hours");
    // Minutes are left out once there are days, even if the hours are 0: 86700 seconds read "1 day
    // ago", not "1 day, 5 minutes ago".
    if (minutes > 0 && parts.size() < 2 && days == 0)
        parts << unitText(minutes, "minute", "minutes");
    // Empty only below one minute, so seconds here is at most 59.
    if (parts.isEmpty())
        parts << unitText(seconds, "second", "seconds");
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" ago");
}

void UpdatesCard::showLastCheck()
{
    const QDateTime checked = m_manager.lastCheckDate();
    // Before the first check there is no valid date, and the line is hidden instead of showing an
    // empty text.
    m_lastChecked->setVisible(checked.isValid());
    if (checked.isValid())
        m_lastChecked->setText(tr("Last checked: ") + elapsedText(checked, Clock::current().now()));
}

namespace {
// Empties a layout down to its nested layouts but leaves the layout itself in use. takeAt() hands
// the item over to the caller, so both the item and its widget have to be deleted here.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        // The widgets of a nested layout belong to the row's widget and would stay on screen if
        // only the layout were deleted. It is therefore emptied first; the delete below then
        // removes the layout, which is its own item.
        if (item->layout())
            clear(item->layout());
        delete item;
    }
}
} // namespace

void UpdatesCard::clearRow()
{
    clear(m_status);
    clear(m_actions);
}

// Puts the text into the given row, or straight into the status column when into is null. The
// label's parent is m_row in both cases.
QLabel *UpdatesCard::addStatusText(const QString &text, const QString &role, QFont::Weight weight, Tone tone,
                                   QBoxLayout *into)
{
    QLabel *label = plainLabel(text, role, m_row);
    label->setFont(korvexFont(KorvexTextStyle::subheadline, weight));
    SettingsStyle::setTone(label, tone);
    (into ? into : m_status)->addWidget(label);
    return label;
}

// The row joins m_status before it is filled, so it has an owner from the start and clearRow()
// finds it.
QHBoxLayout *UpdatesCard::addStatusRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(spacing);
    m_status->addLayout(row);
    return row;
}

// The card is the context of the connection, so the action is not called after the card is gone,
// and it may capture this.
void UpdatesCard::addAction(const QString &title, CardActionButton::Look look, std::function<void()> action)
{
    auto *button = new CardActionButton(title, look, m_row);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    m_actions->addWidget(button);
}

// The visibility is settled after showStateRow() has returned, on whichever path, by counting what
// it put into the two layouts.
void UpdatesCard::showState()
{
    showStateRow();
    // A row with nothing to show (a build that does not update itself) leaves no gap in the card.
    m_row->setVisible(m_status->count() > 0 || m_actions->count() > 0);
}

void UpdatesCard::showStateRow()
{
    clearRow();
    // Set each time because Downloading widens the spacing to 4 and the layout outlives the state.
    m_status->setSpacing(2);
    const UpdateState &state = m_manager.state();
    auto checkNow = [this] { m_manager.checkForUpdates(true); };
    // Returns after the clearing, so both layouts are empty and showState() hides the row.
    if (!m_manager.updatesItself())
        return;
    // Shared by Checking and Installing, which show a spinner with a text and offer no button; the
    // stretch keeps the two together on the left.
    const auto working = [this](const QString &text) {
        QHBoxLayout *row = addStatusRow(6);
        row->addWidget(new SettingsSpinner(korvexFont(KorvexTextStyle::subheadline), m_row));
        addStatusText(text, QStringLiteral("status"), QFont::Normal, Tone::secondary, row);
        row->addStretch();
    };
    switch (state.kind()) {
    case UpdateState::Kind::Idle:
        addAction(tr("Check Now"), CardActionButton::Look::outline, checkNow);
        break;
    case UpdateState::Kind::Checking:
        working(tr("Checking..."));
        break;
    case UpdateState::Kind::Available:
        addStatusText(tr("Version %1 available").arg(state.version()), QStringLiteral("headline"), QFont::Medium,
                      Tone::primary);
        // The notes are optional; without them the version line stands alone.
        if (state.releaseNotes()) {
            QLabel *notes = plainLabel(*state.releaseNotes(), QStringLiteral("notes"), m_row);
            notes->setFont(korvexFont(KorvexTextStyle::caption2));
            SettingsStyle::setTone(notes, Tone::secondary);
            m_status->addWidget(notes);
        }
        addAction(tr("Update"), CardActionButton::Look::filled, [this] { m_manager.downloadUpdate(); });
        addAction(tr("Skip"), CardActionButton::Look::quiet, [this] { m_manager.skipVersion(); });
        break;
    case UpdateState::Kind::Downloading: {
        m_status->setSpacing(4);
        addStatusText(tr("Downloading..."), QStringLiteral("status"), QFont::Normal, Tone::secondary);
        auto *bar = new QProgressBar(m_row);
        // The progress is a fraction, and a range of 1000 lets the bar move in tenths of a
        // percent: 0.256 becomes 256. The bar is not updated in place but made anew with each
        // stateChanged.
        bar->setRange(0, 1000);
        bar->setValue(int(state.progress() * 1000));
        bar->setTextVisible(false);
        bar->setFixedWidth(progressBarWidth);
        m_status->addWidget(bar);
        addAction(tr("Cancel"), CardActionButton::Look::destructive, [this] { m_manager.cancelDownload(); });
        break;
    }
    case UpdateState::Kind::ReadyToInstall:
        addStatusText(tr("Ready to install"), QStringLiteral("headline"), QFont::Medium, Tone::primary);
        addAction(tr("Install & Relaunch"), CardActionButton::Look::filled, [this] { m_manager.installUpdate(); });
        break;
    case UpdateState::Kind::Saved: {
        addStatusText(tr("Saved to %1").arg(QDir::toNativeSeparators(state.path())), QStringLiteral("headline"),
                      QFont::Medium, Tone::primary);
        // Worked out now and captured by value, because the manager's state may be a different one
        // by the time of the click. The folder is opened, not the file itself.
        const QString folder = QFileInfo(state.path()).absolutePath();
        addAction(tr("Show in Folder"), CardActionButton::Look::outline,
                  [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
        // A newer release may come after the saved one.
        addAction(tr("Check Now"), CardActionButton::Look::outline, checkNow);
        break;
    }
    case UpdateState::Kind::Installing:
        working(tr("Installing..."));
        break;
    case UpdateState::Kind::UpToDate: {
        QHBoxLayout *row = addStatusRow(4);
        auto *check = new QLabel(m_row);
        check->setObjectName(QStringLiteral("upToDateCheck"));
        // The check mark takes the height of the text's font, so that it fits the line beside it.
        const int size = QFontMetrics(korvexFont(KorvexTextStyle::subheadline)).height();
        check->setPixmap(SettingsIcons::pixmap(QStringLiteral("checkmark.circle.fill"), size, checkGreen,
                                               devicePixelRatioF()));
        row->addWidget(check);
        addStatusText(tr("Up to date"), QStringLiteral("status"), QFont::Normal, Tone::secondary, row);
        row->addStretch();
        addAction(tr("Check Now"), CardActionButton::Look::outline, checkNow);
        break;
    }
    case UpdateState::Kind::Error: {
        // Coloured through its own palette and not by addStatusText(), as the red is not one of
        // the tones. Only the text colour is changed in the copy.
        QLabel *message = plainLabel(state.message(), QStringLiteral("error"), m_row);
        message->setFont(korvexFont(KorvexTextStyle::caption2));
        QPalette red = message->palette();
        red.setColor(QPalette::WindowText, errorRed);
        message->setPalette(red);
        // At most two lines: a server's error page must not push the card's other rows away.
        message->setMaximumHeight(2 * message->fontMetrics().lineSpacing());
        m_status->addWidget(message);
        addAction(tr("Check Now"), CardActionButton::Look::outline, checkNow);
        break;
    }
    }
}
