/*
 * Builds the tab as one column of four cards and wires two of them itself. The suggestions card
 * keeps its switch and the model settings in step both ways, while the help card turns a click on
 * its row into gettingStartedRequested. The editor and updates cards get their settings object
 * passed on and do the rest on their own.
 */
#include "app/settings/GeneralTab.h"

#include "app/settings/EditorCard.h"
#include "app/settings/RowButton.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsStyle.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/UpdatesCard.h"
#include "app/state/ModelSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using SettingsStyle::Tone;

GeneralTab::GeneralTab(ModelSettings &modelSettings, PageSizeSettings &pageSize, UpdateManager &updates,
                       QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(suggestionsCard(modelSettings));
    // Made without a parent: addWidget hands the card to this tab, because the layout is already
    // installed on it.
    m_editor = new EditorCard(pageSize);
    layout->addWidget(m_editor);
    m_updates = new UpdatesCard(updates);
    layout->addWidget(m_updates);
    layout->addWidget(helpCard());
}

QWidget *GeneralTab::suggestionsCard(ModelSettings &modelSettings)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    content->addWidget(SettingsStyle::heading(tr("Suggestions")));
    // switchRow creates the switch and stores it in m_factChecking, so this call has to come
    // before the lines that use the pointer.
    content->addWidget(SettingsStyle::switchRow(tr("Fact Checking"), tr("Verify claims and check accuracy as you write"),
                                                m_factChecking));
    m_factChecking->setChecked(modelSettings.suggestionsEnabled());
    // clicked is emitted for a user's press but not for setChecked, so the update in the other
    // direction below cannot call the setter again.
    connect(m_factChecking, &QAbstractButton::clicked, &modelSettings, &ModelSettings::setSuggestionsEnabled);
    // The switch is the context object, so the connection ends with it and the lambda never runs
    // on a deleted switch.
    connect(&modelSettings, &ModelSettings::suggestionsEnabledChanged, m_factChecking,
            [this, &modelSettings] { m_factChecking->setChecked(modelSettings.suggestionsEnabled()); });
    return card;
}

QWidget *GeneralTab::helpCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    content->addWidget(SettingsStyle::heading(tr("Help")));
    auto *button = new RowButton(tr("Getting Started"));
    // Installed on the button itself, since RowButton takes its size hints from its own layout.
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(tr("Getting Started"), KorvexTextStyle::body, QFont::Medium));
    texts->addWidget(SettingsStyle::label(tr("Review the introduction to Folivo"), KorvexTextStyle::footnote,
                                          QFont::Normal, Tone::secondary));
    // The stretch gives the texts all spare width and so pushes the chevron to the right edge.
    row->addLayout(texts, 1);
    auto *chevron = new QLabel;
    // The pixmap is drawn once, with the palette and pixel ratio the label has at this moment.
    chevron->setPixmap(SettingsIcons::pixmap(QStringLiteral("chevron.right"), 12,
                                             SettingsStyle::toneColour(chevron->palette(), Tone::tertiary),
                                             chevron->devicePixelRatioF()));
    row->addWidget(chevron);
    connect(button, &QAbstractButton::clicked, this, &GeneralTab::gettingStartedRequested);
    content->addWidget(button);
    return card;
}
