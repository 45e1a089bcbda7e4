#pragma once

#include "Components/KorvexGlassPanel.h"

#include <QList>

/// A glass card: its content stacked top to bottom, aligned to the leading
/// edge, 12 apart and 16 from the card's edge, on glass rounded by the corner
/// radius.
class KorvexCard : public KorvexGlassPanel
{
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr int padding = 16;

    /// The card takes the content widgets as its children, in order.
    KorvexCard(qreal cornerRadius, const QList<QWidget *> &content, QWidget *parent = nullptr);

protected:
    KorvexCard(qreal cornerRadius, bool interactive, const QList<QWidget *> &content, QWidget *parent);
};

/// A KorvexCard on the interactive glass, which lights up under the pointer and
/// when pressed.
class ElevatedKorvexCard : public KorvexCard
{
    Q_OBJECT

public:
    ElevatedKorvexCard(qreal cornerRadius, const QList<QWidget *> &content, QWidget *parent = nullptr);
};
