#include "app/settings/UpdatesCard.h"

#include "app/settings/update/UpdateManager.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int progressBarWidth = 160;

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

QString unitText(qint64 count, const char *singular, const char *plural)
{
    return QStringLiteral("%1 %2").arg(QLocale::system().toString(count),
                                      QString::fromLatin1(count == 1 ? singular : plural));
}

} // namespace

UpdatesCard::UpdatesCard(UpdateManager &manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainLabel(tr("Updates"), QStringLiteral("heading"), this));

    auto *toggleRow = new QHBoxLayout;
    auto *toggleTexts = new QVBoxLayout;
    toggleTexts->addWidget(plainLabel(tr("Automatically Check for Updates"), QStringLiteral("toggleTitle"), this));
    toggleTexts->addWidget(plainLabel(tr("Checks periodically in the background"), QStringLiteral("toggleSubtitle"), this));
    toggleRow->addLayout(toggleTexts, 1);
    m_autoCheck = new QCheckBox(this);
    m_autoCheck->setAccessibleName(tr("Automatically Check for Updates"));
    m_autoCheck->setChecked(manager.autoCheck());
    toggleRow->addWidget(m_autoCheck);
    column->addLayout(toggleRow);
    connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool on) { m_manager.setAutoCheck(on); });
    connect(&manager, &UpdateManager::autoCheckChanged, this, [this] { m_autoCheck->setChecked(m_manager.autoCheck()); });

    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 8, 0, 8);
    m_status = new QVBoxLayout;
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    row->addLayout(m_status, 1);
    row->addLayout(m_actions);
    column->addWidget(m_row);

    m_lastChecked = plainLabel(QString(), QStringLiteral("lastChecked"), this);
    column->addWidget(m_lastChecked);

    connect(&manager, &UpdateManager::stateChanged, this, &UpdatesCard::showState);
    connect(&manager, &UpdateManager::lastCheckDateChanged, this, &UpdatesCard::showLastCheck);
    connect(&m_refresh, &QTimer::timeout, this, &UpdatesCard::showLastCheck);
    m_refresh.start(lastCheckedRefresh);
    showState();
    showLastCheck();
}

QString UpdatesCard::elapsedText(const QDateTime &since, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(0, since.secsTo(now));
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    QStringList parts;
    if (days > 0)
        parts << unitText(days, "day", "days");
    if (hours > 0 && parts.size() < 2)
        parts << unitText(hours, "hour", "hours");
    if (minutes > 0 && parts.size() < 2 && days == 0)
        parts << unitText(minutes, "minute", "minutes");
    if (parts.isEmpty())
        parts << unitText(seconds, "second", "seconds");
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" ago");
}

void UpdatesCard::showLastCheck()
{
    const QDateTime checked = m_manager.lastCheckDate();
    m_lastChecked->setVisible(checked.isValid());
    if (checked.isValid())
        m_lastChecked->setText(tr("Last checked: ") + elapsedText(checked, Clock::current().now()));
}

void UpdatesCard::clearRow()
{
    for (QLayout *layout : {static_cast<QLayout *>(m_status), static_cast<QLayout *>(m_actions)}) {
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}

QLabel *UpdatesCard::addStatusText(const QString &text, const QString &role)
{
    QLabel *label = plainLabel(text, role, m_row);
    m_status->addWidget(label);
    return label;
}

void UpdatesCard::addAction(const QString &title, const QString &role, std::function<void()> action)
{
    auto *button = new QPushButton(title, m_row);
    button->setFlat(true);
    button->setObjectName(role);
    button->setAccessibleName(title);
    connect(button, &QPushButton::clicked, this, std::move(action));
    m_actions->addWidget(button);
}

void UpdatesCard::showState()
{
    clearRow();
    const UpdateState &state = m_manager.state();
    auto checkNow = [this] { m_manager.checkForUpdates(true); };
    if (!m_manager.updatesItself()) {
        addStatusText(tr("This build does not update itself."), QStringLiteral("status"));
        return;
    }
    switch (state.kind()) {
    case UpdateState::Kind::Idle:
        addAction(tr("Check Now"), QStringLiteral("outline"), checkNow);
        break;
    case UpdateState::Kind::Checking:
        addStatusText(tr("Checking..."), QStringLiteral("status"));
        break;
    case UpdateState::Kind::Available:
        addStatusText(tr("Version %1 available").arg(state.version()), QStringLiteral("headline"));
        if (state.releaseNotes())
            addStatusText(*state.releaseNotes(), QStringLiteral("notes"));
        addAction(tr("Update"), QStringLiteral("filled"), [this] { m_manager.downloadUpdate(); });
        addAction(tr("Skip"), QStringLiteral("quiet"), [this] { m_manager.skipVersion(); });
        break;
    case UpdateState::Kind::Downloading: {
        addStatusText(tr("Downloading..."), QStringLiteral("status"));
        auto *bar = new QProgressBar(m_row);
        bar->setRange(0, 1000);
        bar->setValue(int(state.progress() * 1000));
        bar->setTextVisible(false);
        bar->setFixedWidth(progressBarWidth);
        m_status->addWidget(bar);
        addAction(tr("Cancel"), QStringLiteral("destructive"), [this] { m_manager.cancelDownload(); });
        break;
    }
    case UpdateState::Kind::ReadyToInstall:
        addStatusText(tr("Ready to install"), QStringLiteral("headline"));
        addAction(tr("Install & Relaunch"), QStringLiteral("filled"), [this] { m_manager.installUpdate(); });
        break;
    case UpdateState::Kind::Saved: {
        addStatusText(tr("Saved to %1").arg(QDir::toNativeSeparators(state.path())), QStringLiteral("headline"));
        const QString folder = QFileInfo(state.path()).absolutePath();
        addAction(tr("Show in Folder"), QStringLiteral("outline"),
                  [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
        break;
    }
    case UpdateState::Kind::Installing:
        addStatusText(tr("Installing..."), QStringLiteral("status"));
        break;
    case UpdateState::Kind::UpToDate:
        addStatusText(QStringLiteral("\u2714 ") + tr("Up to date"), QStringLiteral("status"));
        addAction(tr("Check Now"), QStringLiteral("outline"), checkNow);
        break;
    case UpdateState::Kind::Error: {
        QLabel *message = addStatusText(state.message(), QStringLiteral("error"));
        message->setStyleSheet(QStringLiteral("color: #d70015;"));
        // At most two lines: a server's error page must not push the card's other rows away.
        message->setMaximumHeight(2 * message->fontMetrics().lineSpacing());
        addAction(tr("Check Now"), QStringLiteral("outline"), checkNow);
        break;
    }
    }
}
