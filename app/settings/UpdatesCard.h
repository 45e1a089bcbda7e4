#pragma once

#include "app/settings/CardActionButton.h"
#include "app/settings/SettingsStyle.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SettingsSwitch;
class UpdateManager;

/// The settings' "Updates" card: the automatic-checks switch, what the update manager is doing with the actions
/// that fit it, and when the feed was last checked. Holds no state of its own; every text from outside (errors,
/// versions) is shown as plain text.
class UpdatesCard : public QWidget
{
    Q_OBJECT
public:
    /// How often the "Last checked" line is brought up to date.
    static constexpr std::chrono::seconds lastCheckedRefresh{30};

    explicit UpdatesCard(UpdateManager &manager, QWidget *parent = nullptr);

    /// "2 hours, 5 minutes ago": the two largest whole units of the time between the two points.
    static QString elapsedText(const QDateTime &since, const QDateTime &now);

private:
    void showState();
    void showStateRow();
    void showLastCheck();
    void clearRow();
    /// A status text in the subheadline style, of the weight and tone, added to the status column or to a row.
    QLabel *addStatusText(const QString &text, const QString &role, QFont::Weight weight, SettingsStyle::Tone tone,
                          QBoxLayout *into = nullptr);
    /// A row of the status column, its parts the spacing apart, vertically centred.
    QHBoxLayout *addStatusRow(int spacing);
    void addAction(const QString &title, CardActionButton::Look look, std::function<void()> action);

    UpdateManager &m_manager;
    SettingsSwitch *m_autoCheck = nullptr;
    QVBoxLayout *m_status = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QWidget *m_row = nullptr;
    QLabel *m_lastChecked = nullptr;
    QTimer m_refresh;
};
