#pragma once

#include <QColor>
#include <QProxyStyle>

/// The application's style over the platform's (or Fusion): menu items of a destructive command (marked with
/// DestructiveCommand::mark) are drawn in the destructive colour; disabled text is drawn plainly dimmed instead of etched, which on a dark palette
/// looked nearly as bright as enabled text; an unticked checkbox gets an outline that shows on either palette;
/// a scroll bar's thumb is drawn in the mid tone, which shows on a white text.
class FolivoStyle : public QProxyStyle
{
    Q_OBJECT

public:
    /// The colour of destructive commands (delete, remove, decline).
    static inline const QColor destructiveColor{255, 59, 48};

    using QProxyStyle::QProxyStyle;


    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
