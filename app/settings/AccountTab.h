#pragma once

#include <QWidget>

class AppState;
class QPushButton;
class QVBoxLayout;

/// The Account tab of the settings: "Organization" (how the user signed in) and "Account" (who is signed in,
/// with "Sign Out"). Both follow the application state's user and enterprise sign-in as they change. With the
/// embedded backend there is no account to leave: the auth method reads "This computer" and there is no
/// "Sign Out".
class AccountTab : public QWidget
{
    Q_OBJECT

public:
    AccountTab(AppState &appState, bool embeddedBackend, QWidget *parent = nullptr);

    /// "Sign Out"; none while it is not offered.
    QPushButton *signOutButton() const { return m_signOut; }

Q_SIGNALS:
    /// "Sign Out" was pressed; the window asks for a confirmation.
    void signOutRequested();

private:
    void showState();
    void fillOrganization();
    void fillAccount();
    QWidget *userRow(const QString &initials, const QString &name, const QString &email);

    AppState &m_appState;
    bool m_embeddedBackend;
    QVBoxLayout *m_organization = nullptr;
    QVBoxLayout *m_account = nullptr;
    QPushButton *m_signOut = nullptr;
};
