#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AccountTab;
class AiTab;
class AppState;
class CapsuleButton;
class GeneralTab;
class KorvexTransition;
class PageSizeSettings;

class QScrollArea;
class TranscriptPreferences;
class UserDefaults;

/// The settings window: a row of three tabs (General, AI, Account) over the selected tab's cards, which
/// scroll; a fixed 440 × 580 whichever tab is shown. Made anew for each opening, so it starts on General;
/// a tab's cards are made anew each time the tab is chosen, fading in along the settings' spring unless motion is
/// reduced. Every control takes effect at once.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Tab { general, ai, account };
    static constexpr QSize fixedSize{440, 580};

    /// A window over the application state, the user defaults the settings are kept in and the transcript
    /// preferences the writing agent reads (TranscriptPreferences::shared() in the application); it deletes
    /// itself when closed.
    SettingsWindow(AppState &appState, UserDefaults &defaults, TranscriptPreferences &transcripts,
                   QWidget *parent = nullptr);
    ~SettingsWindow() override;

    /// The title a tab shows: "General", "AI", "Account".
    static QString title(Tab tab);

    Tab selectedTab() const { return m_selectedTab; }
    /// Shows the tab's cards; choosing the shown tab changes nothing.
    void selectTab(Tab tab);
    /// Shows the General tab scrolled to the "Updates" card.
    void showUpdates();

    QList<CapsuleButton *> tabButtons() const { return m_tabButtons; }
    GeneralTab *generalTab() const;
    AiTab *aiTab() const;
    AccountTab *accountTab() const;
    /// How opaque the shown tab's cards are now (1 once a tab change has come to its end).
    qreal tabOpacity() const;
    /// Whether a tab change is still moving.
    bool isTabMoving() const;
    /// The sign-out confirmation while it is shown.
    QMessageBox *signOutConfirmation() const { return m_confirmation; }

protected:
    /// Escape and the platform's close keys (Ctrl+W) close the window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *tabBar();
    QWidget *makeTab(Tab tab);
    /// Asks "Are you sure you want to sign out?"; "Sign Out" signs out, "Cancel" changes nothing.
    void askToSignOut();
    void confirmSignOut();
    void openOnboarding();
    /// Gives the shown tab's chips and cards the reduced-motion choice.
    void applyMotionChoice(QWidget *page);
    void showTabOpacity();

    AppState &m_appState;
    PageSizeSettings *m_pageSize;
    TranscriptPreferences &m_transcripts;
    QList<CapsuleButton *> m_tabButtons;
    QScrollArea *m_scroll = nullptr;
    bool m_reducesMotion;
    KorvexTransition *m_tabFade;
    Tab m_selectedTab = Tab::general;
    QPointer<QMessageBox> m_confirmation;
};
