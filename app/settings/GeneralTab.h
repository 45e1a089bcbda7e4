#pragma once

#include <QWidget>

class EditorCard;
class ModelSettings;
class PageSizeSettings;
class SettingsSwitch;
class UpdateManager;
class UpdatesCard;

/// The General tab of the settings: "Suggestions" (the fact-checking switch), "Editor" (the page size of the
/// word count), "Updates" and "Help" (the way back to the introduction).
class GeneralTab : public QWidget
{
    Q_OBJECT

public:
    GeneralTab(ModelSettings &modelSettings, PageSizeSettings &pageSize, UpdateManager &updates,
               QWidget *parent = nullptr);

    SettingsSwitch *factCheckingSwitch() const { return m_factChecking; }
    EditorCard *editorCard() const { return m_editor; }
    UpdatesCard *updatesCard() const { return m_updates; }

Q_SIGNALS:
    /// "Getting Started" was chosen.
    void gettingStartedRequested();

private:
    QWidget *suggestionsCard(ModelSettings &modelSettings);
    QWidget *helpCard();

    SettingsSwitch *m_factChecking = nullptr;
    EditorCard *m_editor = nullptr;
    UpdatesCard *m_updates = nullptr;
};
