/*
 * Insets one content widget by equal margins in a glass panel, whose layout adopts it.
 */
#include "Components/CompactKorvexCard.h"

#include <QVBoxLayout>

CompactKorvexCard::CompactKorvexCard(QWidget *content, QWidget *parent) : KorvexGlassPanel(radius, false, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
}
