#include "app/settings/UpdatesCard.h"

#include "app/settings/SettingsStyle.h"

#include <QLabel>
#include <QVBoxLayout>

UpdatesCard::UpdatesCard(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = SettingsStyle::card(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    content->addWidget(SettingsStyle::heading(tr("Updates")));
    content->addWidget(SettingsStyle::label(tr("This build does not update itself."), KorvexTextStyle::subheadline,
                                            QFont::Normal, SettingsStyle::Tone::secondary, true));
}
