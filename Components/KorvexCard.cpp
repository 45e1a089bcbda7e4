/*
 * Stacks the given widgets on a glass panel; the public constructor and the elevated card both end
 * in the protected constructor and differ only in the interactive flag.
 */
#include "Components/KorvexCard.h"

#include <QVBoxLayout>

KorvexCard::KorvexCard(qreal cornerRadius, const QList<QWidget *> &content, QWidget *parent)
    : KorvexCard(cornerRadius, false, content, parent)
{
}

KorvexCard::KorvexCard(qreal cornerRadius, bool interactive, const QList<QWidget *> &content, QWidget *parent)
    : KorvexGlassPanel(cornerRadius, interactive, parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(spacing);
    stack->setContentsMargins(padding, padding, padding, padding);
    // The layout makes each widget a child of the card.
    for (QWidget *widget : content)
        stack->addWidget(widget, 0, Qt::AlignLeading);
}

ElevatedKorvexCard::ElevatedKorvexCard(qreal cornerRadius, const QList<QWidget *> &content, QWidget *parent)
    : KorvexCard(cornerRadius, true, content, parent)
{
}
