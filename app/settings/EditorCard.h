#pragma once

#include <QList>
#include <QWidget>

class CapsuleButton;
class PageSizeSettings;
class QLabel;
class QLineEdit;
class SettingsSwitch;

/// The "Editor" card: the page size the word count estimates pages with, as named chips or a custom width and
/// height. Each edit reaches the settings the moment it is made; the fields show the stored sides (reloaded
/// whenever the card is made) and a typed text reaches the settings only when it is a dimension.
class EditorCard : public QWidget
{
    Q_OBJECT

public:
    explicit EditorCard(PageSizeSettings &settings, QWidget *parent = nullptr);

    QList<CapsuleButton *> chips() const { return m_chips; }
    SettingsSwitch *customSwitch() const { return m_customSwitch; }
    QLineEdit *widthField() const { return m_width; }
    QLineEdit *heightField() const { return m_height; }
    /// "Invalid dimensions (min: 1 in, max: 50 in)", shown while a field holds no dimension.
    QLabel *invalidMessage() const { return m_invalid; }

private:
    QWidget *pageSizeRow();
    QWidget *customSizeFields();
    QLineEdit *dimensionField(const QString &caption, QWidget *&column);
    void showSettings();
    void showValidity();

    PageSizeSettings &m_settings;
    QList<CapsuleButton *> m_chips;
    SettingsSwitch *m_customSwitch = nullptr;
    QWidget *m_fields = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    QLabel *m_invalid = nullptr;
};
