/*
 * Lets the user pick a page size by chip or by custom width and height, with PageSizeSettings as
 * the one holder of the choice. Clicks and typing go to the settings, whose change signals lead
 * back to showSettings(); that sets the chips, the switch and whether the fields show. The texts
 * of the fields run one way: they are loaded when the card is made and from then on change only by
 * typing.
 */
#include "app/settings/EditorCard.h"

#include "app/settings/CapsuleButton.h"
#include "app/settings/PageDimensions.h"
#include "app/settings/PageSizeSettings.h"
#include "app/settings/SettingsStyle.h"
#include "app/settings/SettingsSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using SettingsStyle::Tone;

EditorCard::EditorCard(PageSizeSettings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    content->addWidget(SettingsStyle::heading(tr("Editor")));
    content->addWidget(pageSizeRow());

    auto *customRow = new QHBoxLayout;
    customRow->setSpacing(8);
    m_customSwitch = new SettingsSwitch(tr("Custom dimensions"));
    customRow->addWidget(m_customSwitch);
    customRow->addWidget(SettingsStyle::label(tr("Custom dimensions"), KorvexTextStyle::subheadline));
    customRow->addStretch();
    content->addLayout(customRow);
    content->addWidget(customSizeFields());

    // setChecked() does not emit clicked(), so when showSettings() sets the switch, nothing is
    // written back to the settings.
    connect(m_customSwitch, &QAbstractButton::clicked, this, [this](bool on) { m_settings.setUseCustomSize(on); });
    connect(&m_settings, &PageSizeSettings::pageSizeChanged, this, &EditorCard::showSettings);
    connect(&m_settings, &PageSizeSettings::useCustomSizeChanged, this, &EditorCard::showSettings);
    // Needs the chips, the switch and the fields, so it runs after all of them are made and
    // placed.
    showSettings();
}

QWidget *EditorCard::pageSizeRow()
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(tr("Page Size for Word Count"), KorvexTextStyle::body, QFont::Medium));
    texts->addWidget(SettingsStyle::label(tr("Used to estimate page count"), KorvexTextStyle::footnote,
                                          QFont::Normal, Tone::secondary));
    layout->addLayout(texts);
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (const QString &name : PageSizeSettings::pageSizeOptions()) {
        auto *chip = new CapsuleButton(name, {}, korvexFont(KorvexTextStyle::subheadline), QMargins(16, 10, 16, 10));
        // The click does not select the chip; showSettings() does, once the settings report a
        // change. The name is captured by value because the lambda outlives the loop.
        connect(chip, &QAbstractButton::clicked, this, [this, name] { m_settings.selectPageSize(name); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch();
    layout->addLayout(chipRow);
    return row;
}

QWidget *EditorCard::customSizeFields()
{
    m_fields = new QWidget;
    auto *layout = new QVBoxLayout(m_fields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QWidget *widthColumn = nullptr;
    QWidget *heightColumn = nullptr;
    // The call returns the field and sets widthColumn to the column that holds it under its
    // caption.
    m_width = dimensionField(tr("Width"), widthColumn);
    m_height = dimensionField(tr("Height"), heightColumn);
    row->addWidget(widthColumn);
    // Aligned to the bottom, so that the sign stands beside the fields and not beside their
    // captions.
    row->addWidget(SettingsStyle::label(QStringLiteral("×"), KorvexTextStyle::title3, QFont::Normal, Tone::secondary),
                   0, Qt::AlignBottom);
    row->addWidget(heightColumn);
    row->addWidget(SettingsStyle::label(tr("in"), KorvexTextStyle::subheadline, QFont::Normal, Tone::secondary), 0,
                   Qt::AlignBottom);
    row->addStretch();
    layout->addLayout(row);
    m_invalid = SettingsStyle::label(tr("Invalid dimensions (min: 1 in, max: 50 in)"), KorvexTextStyle::footnote);
    // A changed copy of the label's own palette, so that only the text colour differs.
    QPalette red = m_invalid->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_invalid->setPalette(red);
    // Placed inside m_fields, so the note goes out of sight with the fields when custom dimensions
    // are off.
    layout->addWidget(m_invalid);

    // The fields are loaded from the stored sides each time the card is made.
    m_width->setText(PageDimensions::fieldText(m_settings.customWidth()));
    m_height->setText(PageDimensions::fieldText(m_settings.customHeight()));
    // Only the user's typing is applied: loading the fields stores nothing.
    connect(m_width, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The text is handed on as typed. The check that follows reads both fields, as one note
        // speaks for the pair.
        m_settings.applyCustomWidth(text);
        showValidity();
    });
    connect(m_height, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_settings.applyCustomHeight(text);
        showValidity();
    });
    // Called only now that the note is in the layout of m_fields: a widget made visible without a
    // parent would open as a window of its own.
    showValidity();
    return m_fields;
}

QLineEdit *EditorCard::dimensionField(const QString &caption, QWidget *&column)
{
    column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(SettingsStyle::label(caption, KorvexTextStyle::footnote, QFont::Normal, Tone::tertiary));
    auto *field = new QLineEdit;
    field->setPlaceholderText(caption);
    field->setAccessibleName(caption);
    field->setFixedWidth(90);
    field->setTextMargins(8, 6, 8, 6);
    layout->addWidget(field);
    return field;
}

void EditorCard::showSettings()
{
    const bool custom = m_settings.useCustomSize();
    const QString chosen = m_settings.pageSize();
    // With custom dimensions on, no chip is selected, whatever pageSize() says; with them off, it
    // is the chip whose title equals it.
    for (CapsuleButton *chip : m_chips)
        chip->setSelected(!custom && chip->text() == chosen);
    m_customSwitch->setChecked(custom);
    // The texts are not loaded again here, so a refresh cannot overwrite what the user is typing.
    m_fields->setVisible(custom);
}

void EditorCard::showValidity()
{
    // Judged by the texts in the fields and not by the stored sides, so the note always speaks of
    // what the user sees.
    m_invalid->setVisible(!PageDimensions::isValid(m_width->text(), m_height->text()));
}
