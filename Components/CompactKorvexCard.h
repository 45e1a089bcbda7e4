#pragma once

#include "Components/KorvexGlassPanel.h"

/// A small glass card: its content as it is, 8 from the edge, on glass with a
/// corner radius of 8 whatever the card's size.
class CompactKorvexCard : public KorvexGlassPanel
{
    Q_OBJECT

public:
    static constexpr int padding = 8;
    static constexpr qreal radius = 8;

    /// The card takes the content widget as its child.
    explicit CompactKorvexCard(QWidget *content, QWidget *parent = nullptr);
};
